// Stand-in for the plug-in's side of JUCE's web bridge, installed before the page's scripts.
// It answers the relays as the parameter attachments do (properties first, then the value, and an
// echo of every value the page sets), answers native functions, and records every message the
// page sends. window.__standIn lets a test read the record and play the editor's part.
(() => {
  const FLOAT_INTERVAL = Math.fround(0.01);   // the parameters' 0.01 step, held as a 32-bit float
  const sliders = {
    drive: { start: 0, end: 100, value: 0, name: "Drive" },
    follow: { start: 0, end: 100, value: 0, name: "Follow" },
    mix: { start: 0, end: 100, value: 100, name: "Mix" },
    output: { start: -24, end: 12, value: 0, name: "Output" },
  };
  const toggles = { bypass: { value: false, name: "Bypass" } };
  const combos = {
    mode: { choices: ["A", "B", "C"], value: 0, name: "Mode" },
    aType: { choices: ["Odd", "Even"], value: 0, name: "A Type" },
    cSens: { choices: ["Soft", "Normal", "High"], value: 0.5, name: "B Sensitivity" },
  };
  const config = window.__standInConfig ?? {};
  const log = [];
  const answers = { returnFocusToHost: "ok", openSupportUrl: "ok", beginGesture: "ok", endGesture: "ok" };

  const send = (eventId, payload) =>
    window.__JUCE__.backend.emitByBackend(eventId, JSON.stringify(payload));
  const later = (fn) => setTimeout(fn, 0);

  function relayOf(eventId) {
    for (const [prefix, table, kind] of [["__juce__slider", sliders, "slider"],
                                         ["__juce__toggle", toggles, "toggle"],
                                         ["__juce__comboBox", combos, "comboBox"]]) {
      if (eventId.startsWith(prefix) && table[eventId.slice(prefix.length)])
        return { kind, name: eventId.slice(prefix.length), relay: table[eventId.slice(prefix.length)] };
    }
    return null;
  }

  function properties(kind, relay, index) {
    if (kind === "slider") {
      return { eventType: "propertiesChanged", start: relay.start, end: relay.end, skew: 1, name: relay.name,
               label: "", numSteps: Math.trunc((relay.end - relay.start) / FLOAT_INTERVAL) + 1,
               interval: FLOAT_INTERVAL, parameterIndex: index };
    }
    if (kind === "comboBox")
      return { eventType: "propertiesChanged", name: relay.name, parameterIndex: index, choices: relay.choices };
    return { eventType: "propertiesChanged", name: relay.name, parameterIndex: index };
  }

  const order = ["mode", "drive", "follow", "mix", "output", "bypass", "aType", "cSens"];
  const snap = (relay, v) => {
    const steps = Math.floor((v - relay.start) / FLOAT_INTERVAL + 0.5);
    return Math.min(relay.end, Math.max(relay.start, relay.start + FLOAT_INTERVAL * steps));
  };

  // Also reported to the test itself, so that messages sent while the page goes away are kept.
  const record = (entry) => {
    log.push(entry);
    window.__standInRecord?.(entry);
  };

  function postMessage(text) {
    const { eventId, payload } = JSON.parse(text);
    const time = performance.now();
    if (eventId === "__juce__invoke") {
      record({ kind: "native", name: payload.name, params: payload.params, time });
      const result = answers[payload.name];
      if (result !== undefined)
        later(() => send("__juce__complete", { promiseId: payload.resultId, result }));
      return;
    }
    const found = relayOf(eventId);
    if (!found) {
      record({ kind: "unknown", eventId, payload, time });
      return;
    }
    const { kind, name, relay } = found;
    record({ kind: "relay", name, eventType: payload.eventType, value: payload.value, time });
    if (payload.eventType === "requestInitialUpdate") {
      send(eventId, properties(kind, relay, order.indexOf(name)));
      send(eventId, { eventType: "valueChanged", value: relay.value });
    } else if (payload.eventType === "valueChanged") {
      relay.value = kind === "slider" ? snap(relay, payload.value) : payload.value;
      if (!config.noEcho)
        later(() => send(eventId, { eventType: "valueChanged", value: relay.value }));
    }
  }

  window.__JUCE__ = {
    postMessage,
    initialisationData: {
      __juce__platform: config.platform === undefined ? ["linux"] : config.platform,
      __juce__functions: ["returnFocusToHost", "openSupportUrl", "beginGesture", "endGesture"],
      __juce__registeredGlobalEventIds: [],
      __juce__sliders: Object.keys(sliders),
      __juce__toggles: Object.keys(toggles),
      __juce__comboBoxes: Object.keys(combos),
    },
  };

  if (config.platform === null)
    delete window.__JUCE__.initialisationData.__juce__platform;

  window.__standIn = {
    log,
    answers,
    clear() { log.length = 0; },
    natives(name) { return log.filter((e) => e.kind === "native" && (!name || e.name === name)); },
    gestures() {
      return log.filter((e) => e.kind === "native" && (e.name === "beginGesture" || e.name === "endGesture"))
        .map((e) => `${e.name === "beginGesture" ? "begin" : "end"} ${e.params[0]}`);
    },
    sets(name) { return log.filter((e) => e.kind === "relay" && e.name === name && e.eventType === "valueChanged").map((e) => e.value); },
    value(name) { return (sliders[name] ?? toggles[name] ?? combos[name]).value; },
    // A parameter change from the host, in the relay's own units (a choice index for combo boxes).
    setParameter(name, value) {
      const found = relayOf("__juce__slider" + name) ?? relayOf("__juce__toggle" + name) ?? relayOf("__juce__comboBox" + name);
      const { kind, relay } = found;
      relay.value = kind === "comboBox" ? value / (relay.choices.length - 1) : value;
      send(`__juce__${kind}${name}`, { eventType: "valueChanged", value: relay.value });
    },
    telemetry(event) { send("telemetry", event); },
    // Every 33 ms, as the editor's timer does; `fresh` counts the sequence up as blocks arrive.
    startTelemetry(inputPeakDb, { fresh = true } = {}) {
      this.stopTelemetry();
      let sequence = 1000;
      const tick = () => send("telemetry", { inputPeakDb, outputPeakDb: [-300, -300], sequence: fresh ? ++sequence : sequence });
      tick();
      this.telemetryTimer = setInterval(tick, 33);
    },
    stopTelemetry() { clearInterval(this.telemetryTimer); },
  };
})();
