"""Generators of the engine's fitted constant tables (engine/core/tables/)."""
