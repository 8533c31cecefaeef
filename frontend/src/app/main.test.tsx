import { expect, test } from "vitest";

test("the test environment has a document", () => {
  expect(document.createElement("div")).toBeInstanceOf(HTMLElement);
});
