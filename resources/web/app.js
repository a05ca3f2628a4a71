"use strict";
// The live floor: a snapshot from the feed, then each change; the elapsed
// times count here between changes.

const STATES = [1, 3, 4, 5];
const floor = {
  calls: new Map(), // id -> call, with `since` (this page's clock when it opened)
  buttons: {},
  plans: [],
  colours: {},
  texts: {},
  newestFirst: false,
  canTake: false,
  plan: 0,
};
let socket = null;
let retryMs = 500;

const $ = (id) => document.getElementById(id);

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function clock(ms) {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  const two = (n) => String(n).padStart(2, "0");
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

function keep(call) {
  call.since = performance.now() - call.elapsed;
  floor.calls.set(call.id, call);
}

function paint(node, state) {
  const colours = floor.colours[state];
  if (!colours) return;
  node.style.backgroundColor = colours[0];
  node.style.color = colours[1];
}

function drawCalls() {
  const groups = $("groups");
  groups.replaceChildren();
  $("no-calls").hidden = floor.calls.size > 0;
  for (const state of STATES) {
    const calls = [...floor.calls.values()].filter((c) => c.state === state);
    if (!calls.length) continue;
    calls.sort((a, b) => (floor.newestFirst ? a.since > b.since : a.since < b.since) ? -1 : 1);
    const group = el("div", "group");
    group.dataset.state = state;
    const title = el("h2", "group-title", `${floor.texts["state" + state] || state} (${calls.length})`);
    paint(title, state);
    group.append(title);
    for (const call of calls) group.append(callCard(call));
    groups.append(group);
  }
  tick();
}

function callCard(call) {
  const card = el("article", "call");
  card.dataset.id = call.id;
  card.dataset.addr = call.addr;
  card.dataset.state = call.state;
  paint(card, call.state);
  const top = el("div", "call-top");
  top.append(el("span", "position", call.position), el("span", "elapsed"));
  const details = el("div", "call-details");
  for (const [name, value] of [["zone", call.zone], ["service", call.service], ["staff", call.staff]]) {
    if (!value) continue;
    const line = el("span", "detail " + name);
    line.append(el("span", "label", (floor.texts[name] || name) + " "), el("span", "value", value));
    details.append(line);
  }
  const time = el("span", "detail time");
  time.append(el("span", "label", (floor.texts.time || "") + " "), el("span", "value", call.time));
  details.append(time);
  card.append(top, details);
  if (floor.canTake) {
    const take = el("button", "take", floor.texts.take);
    take.type = "button";
    take.addEventListener("click", () => takeCall(call.id, take));
    card.append(take);
  }
  return card;
}

async function takeCall(id, button) {
  button.disabled = true;
  try {
    const reply = await fetch("/take", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ id }),
    });
    if (reply.status === 401) location.reload();
  } finally {
    button.disabled = false;
  }
}

function tick() {
  const now = performance.now();
  for (const node of document.querySelectorAll(".call")) {
    const call = floor.calls.get(node.dataset.id);
    if (call) node.querySelector(".elapsed").textContent = clock(now - call.since);
  }
}

function drawTonight(tonight) {
  if (!tonight) return;
  const t = floor.texts;
  $("tonight").textContent =
    `${t.tonight}: ${tonight.calls} ${t.calls} · ${t.average} ${tonight.average} · ${t.longest} ${tonight.longest}`;
}

function drawPlanTabs() {
  const tabs = $("plan-tabs");
  tabs.replaceChildren();
  for (const plan of floor.plans) {
    const tab = el("button", "plan-tab" + (plan.id === floor.plan ? " active" : ""), plan.name);
    tab.type = "button";
    tab.dataset.plan = plan.id;
    tab.addEventListener("click", () => showPlan(plan.id));
    tabs.append(tab);
  }
}

function showPlan(id) {
  floor.plan = id;
  drawPlanTabs();
  drawPlan();
}

function drawPlan() {
  const plan = floor.plans.find((p) => p.id === floor.plan) || floor.plans[0];
  const marks = $("plan-marks");
  marks.replaceChildren();
  if (!plan) return;
  const picture = $("plan-picture");
  const width = Math.round($("plan").clientWidth * (window.devicePixelRatio || 1)) || 640;
  const source = `/plan?id=${plan.id}&w=${width}`;
  if (picture.getAttribute("src") !== source) picture.src = source;
  for (const button of plan.buttons) {
    const mark = el("span", "mark");
    mark.dataset.addr = button.addr;
    mark.title = button.name;
    mark.style.left = `${(100 * button.x) / plan.width}%`;
    mark.style.top = `${(100 * button.y) / plan.height}%`;
    mark.append(el("span", "mark-name", button.name));
    marks.append(mark);
  }
  for (const layer of plan.layers) {
    const link = el("button", "layer-link", layer.name);
    link.type = "button";
    link.style.left = `${(100 * layer.x) / plan.width}%`;
    link.style.top = `${(100 * layer.y) / plan.height}%`;
    link.addEventListener("click", () => showPlan(layer.id));
    marks.append(link);
  }
  drawButtons();
}

function drawButtons() {
  // A plan with a calling button says so on its tab.
  for (const tab of document.querySelectorAll(".plan-tab")) {
    const plan = floor.plans.find((p) => String(p.id) === tab.dataset.plan);
    tab.classList.toggle("calling", !!plan && plan.buttons.some((b) => (floor.buttons[b.addr] || 0) > 0));
  }
  for (const mark of document.querySelectorAll(".mark")) {
    const stage = floor.buttons[mark.dataset.addr] || 0;
    mark.classList.toggle("calling", stage > 0);
    mark.style.backgroundColor = stage > 0 && floor.colours[stage] ? floor.colours[stage][0] : "";
  }
}

function receive(message) {
  switch (message.type) {
    case "snapshot":
      floor.calls.clear();
      for (const call of message.calls) keep(call);
      floor.buttons = message.buttons;
      floor.plans = message.plans;
      floor.colours = message.colours;
      floor.texts = message.texts;
      // The page's own words, for a language switched at the console.
      for (const [id, name] of [["show-calls", "openCalls"], ["show-plans", "plans"], ["sign-out", "signOut"],
                                ["lost", "lost"], ["no-calls", "noCalls"]]) {
        if (floor.texts[name]) $(id).textContent = floor.texts[name];
      }
      floor.newestFirst = message.newestFirst;
      floor.canTake = message.canTake;
      $("user").textContent = (floor.texts.signedInAs || "%1").replace("%1", message.user);
      if (!floor.plans.some((p) => p.id === floor.plan) && floor.plans.length) floor.plan = floor.plans[0].id;
      drawTonight(message.tonight);
      drawPlanTabs();
      drawPlan();
      drawCalls();
      break;
    case "open": {
      keep(message.call);
      // The plan of the new call comes into view, as on the console.
      const plan = floor.plans.find((p) => p.buttons.some((b) => b.addr === message.call.addr));
      if (plan && plan.id !== floor.plan) showPlan(plan.id);
      drawCalls();
      break;
    }
    case "change":
      keep(message.call);
      drawCalls();
      break;
    case "close":
      floor.calls.delete(message.id);
      drawCalls();
      break;
    case "button":
      floor.buttons[message.addr] = message.stage;
      drawButtons();
      break;
    case "tonight":
      drawTonight(message);
      break;
    case "order":
      floor.newestFirst = message.newestFirst;
      drawCalls();
      break;
  }
}

function connect() {
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  socket = new WebSocket(`${scheme}//${location.host}/live`);
  socket.addEventListener("open", () => {
    socket.send(JSON.stringify({ type: "hello" }));
    retryMs = 500;
    $("lost").hidden = true;
    document.body.classList.remove("offline");
  });
  socket.addEventListener("message", (event) => receive(JSON.parse(event.data)));
  socket.addEventListener("close", async (event) => {
    $("lost").hidden = false;
    document.body.classList.add("offline");
    // Refused: the session ended; the login page follows.
    if (event.code === 1008) {
      location.reload();
      return;
    }
    setTimeout(connect, retryMs);
    retryMs = Math.min(retryMs * 2, 5000);
  });
}

$("show-calls").addEventListener("click", () => showPane("calls"));
$("show-plans").addEventListener("click", () => showPane("plans"));
$("sign-out").addEventListener("click", async () => {
  await fetch("/logout", { method: "POST" }).catch(() => {});
  location.reload();
});
window.addEventListener("resize", () => drawPlan());

function showPane(name) {
  for (const pane of ["calls", "plans"]) {
    $(pane).classList.toggle("active", pane === name);
    $("show-" + pane).classList.toggle("active", pane === name);
  }
  if (name === "plans") drawPlan();
}

setInterval(tick, 1000);
connect();
