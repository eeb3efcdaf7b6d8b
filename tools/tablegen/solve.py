"""A small Levenberg-Marquardt solver with a fixed iteration count, so every run repeats exactly."""

import math


def _solve_dense(matrix, rhs):
    n = len(rhs)
    a = [list(row) + [rhs[i]] for i, row in enumerate(matrix)]
    for k in range(n):
        pivot_row = max(range(k, n), key=lambda i: abs(a[i][k]))
        a[k], a[pivot_row] = a[pivot_row], a[k]
        for i in range(k + 1, n):
            factor = a[i][k] / a[k][k]
            for j in range(k, n + 1):
                a[i][j] -= factor * a[k][j]
    x = [0.0] * n
    for i in range(n - 1, -1, -1):
        x[i] = (a[i][n] - sum(a[i][j] * x[j] for j in range(i + 1, n))) / a[i][i]
    return x


def _cost(residuals, params):
    try:
        r = residuals(params)
    except (ValueError, OverflowError, ZeroDivisionError):
        return None, math.inf
    cost = sum(v * v for v in r)
    return (r, cost) if math.isfinite(cost) else (None, math.inf)


def least_squares(residuals, start, iterations=40):
    """Minimises the sum of squared residuals(params), starting from `start`.

    Runs exactly `iterations` damped Gauss-Newton steps with forward-difference Jacobians; a step
    that does not lower the cost is refused and the damping raised. Returns the parameters and
    their residuals.
    """
    params = list(start)
    r, cost = _cost(residuals, params)
    if r is None:
        raise ValueError("the starting point is outside the model's domain")
    damping = 1e-3
    for _ in range(iterations):
        columns = []
        for i, p in enumerate(params):
            h = 1e-7 * max(abs(p), 1e-3)
            shifted = list(params)
            shifted[i] = p + h
            rs, _ = _cost(residuals, shifted)
            if rs is None:
                shifted[i] = p - h
                rs, _ = _cost(residuals, shifted)
                h = -h
            columns.append([(b - a) / h for a, b in zip(r, rs)])
        n = len(params)
        normal = [[sum(ci * cj for ci, cj in zip(columns[i], columns[j])) for j in range(n)]
                  for i in range(n)]
        gradient = [sum(ci * ri for ci, ri in zip(columns[i], r)) for i in range(n)]
        damped = [[normal[i][j] + (damping * normal[i][i] if i == j else 0.0) for j in range(n)]
                  for i in range(n)]
        step = _solve_dense(damped, [-g for g in gradient])
        trial = [p + s for p, s in zip(params, step)]
        rt, trial_cost = _cost(residuals, trial)
        if trial_cost < cost:
            params, r, cost = trial, rt, trial_cost
            damping = max(damping * 0.1, 1e-12)
        else:
            damping = min(damping * 10.0, 1e12)
    return params, r


def solve_exactly(residuals, start, iterations=40, tolerance=1e-10):
    """least_squares for a system meant to be met exactly; refuses to return anything else."""
    params, r = least_squares(residuals, start, iterations)
    worst = max(abs(v) for v in r)
    if worst > tolerance:
        raise ArithmeticError(f"the fit missed its targets by {worst:.3g} (relative)")
    return params
