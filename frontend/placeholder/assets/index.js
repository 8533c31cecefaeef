// Placeholder page shown until the front end is built: the product name and
// one command call through the shell's invoke bridge.
const root = document.getElementById("root");

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const card = element("main", "card");
const logo = element("img", "logo");
logo.src = "/favicon.svg";
logo.alt = "";
const title = element("h1", "title", "Zorvane");
const status = element("p", "status", "Connecting to the back end\u2026");
status.id = "status";
card.append(logo, title, status);
root.append(card);

// The GUI tests and the start-up benchmark wait for this mark.
function ready(state) {
  document.documentElement.dataset.readyAt = String(performance.timeOrigin + performance.now());
  document.documentElement.dataset.ready = state;
}

const bridge = window.__ZVN_INTERNALS__;
if (!bridge) {
  status.textContent = "The back end is not reachable from this page.";
  ready("error");
} else {
  bridge
    .invoke("get_settings", {})
    .then((settings) => {
      const mode = settings && typeof settings.color_mode === "string" ? settings.color_mode : "unknown";
      status.textContent = `Back end ready \u00b7 colour mode ${mode}`;
      document.documentElement.dataset.theme = mode;
      ready("ok");
    })
    .catch((error) => {
      status.textContent = `The back end answered: ${String(error)}`;
      ready("error");
    });
}
