// Window-wide Ctrl shortcuts. They skip the busy state and the buttons'
// enabled rules; each flow keeps its own guards.
import { browseFolderFlow, renameFlow, undoFlow, type FlowContext } from "./flows";

export type Shortcut = "rename" | "undo" | "browse" | "settings";

/** Exact key compare: "z", "o" and "s" act only in lower case. */
export function shortcutOf(event: Pick<KeyboardEvent, "ctrlKey" | "key">): Shortcut | null {
  if (!event.ctrlKey) return null;
  switch (event.key) {
    case "Enter":
      return "rename";
    case "z":
      return "undo";
    case "o":
      return "browse";
    case "s":
      return "settings";
    default:
      return null;
  }
}

export function runShortcut(ctx: FlowContext, shortcut: Shortcut): void {
  switch (shortcut) {
    case "rename":
      void renameFlow(ctx, false);
      break;
    case "undo":
      void undoFlow(ctx);
      break;
    case "browse":
      void browseFolderFlow(ctx);
      break;
    case "settings":
      ctx.set({ settingsOpen: true });
      break;
  }
}

/** Listens in the capture phase so a dialog's own key handling can't hide a shortcut. */
export function installShortcuts(target: Window, ctx: FlowContext): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    const shortcut = shortcutOf(event);
    if (!shortcut) return;
    event.preventDefault();
    // A held chord would start the flow again at every repeat.
    if (event.repeat) return;
    runShortcut(ctx, shortcut);
  };
  target.addEventListener("keydown", onKeyDown, true);
  return () => target.removeEventListener("keydown", onKeyDown, true);
}
