import { afterAll, beforeAll } from "vitest";

// jsdom lays nothing out: give the scroll areas of windowed lists a viewport
// and each row a height, for the tests of the file that calls this.
export function fakeListLayout(): void {
  const layout: Record<string, (el: HTMLElement) => number> = {
    clientHeight: () => 600,
    clientWidth: () => 800,
    offsetHeight: (el) => (el.classList.contains("pl-block") || el.classList.contains("zk-window__row") ? 90 : 0),
  };
  const saved: Record<string, PropertyDescriptor | undefined> = {};
  beforeAll(() => {
    for (const [name, value] of Object.entries(layout)) {
      saved[name] = Object.getOwnPropertyDescriptor(HTMLElement.prototype, name);
      Object.defineProperty(HTMLElement.prototype, name, {
        configurable: true,
        get(this: HTMLElement) {
          return value(this);
        },
      });
    }
  });
  afterAll(() => {
    for (const [name, descriptor] of Object.entries(saved)) {
      if (descriptor) Object.defineProperty(HTMLElement.prototype, name, descriptor);
    }
  });
}
