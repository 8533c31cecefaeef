import { describe, expect, it } from "vitest";
import { displayName, displayParts, hasBidiControls } from "./names";

describe("displayName", () => {
  it.each([
    ["a plain name", "Heat (1995).mkv", "Heat (1995).mkv"],
    ["right-to-left override", "Invoice\u202Efdp.2001.mkv", "Invoice<U+202E>fdp.2001.mkv"],
    ["embeddings and pop", "\u202Aa\u202Bb\u202Cc\u202Dd", "<U+202A>a<U+202B>b<U+202C>c<U+202D>d"],
    ["isolates", "\u2066a\u2069\u2067b\u2069\u2068c\u2069", "<U+2066>a<U+2069><U+2067>b<U+2069><U+2068>c<U+2069>"],
    ["directional marks", "a\u200Eb\u200Fc\u061Cd", "a<U+200E>b<U+200F>c<U+061C>d"],
    ["right-to-left letters and joiners stay", "\u05E9\u05DC\u05D5\u05DD a\u200Db.mkv", "\u05E9\u05DC\u05D5\u05DD a\u200Db.mkv"],
    ["a path", "/m/\u202Egpj.exe", "/m/<U+202E>gpj.exe"],
  ])("%s", (_name, text, shown) => {
    expect(displayName(text)).toBe(shown);
    expect(hasBidiControls(shown)).toBe(false);
    expect(displayParts(text).map((p) => p.text).join("")).toBe(shown);
  });

  it("splits the display form into the name's runs and the marks", () => {
    expect(displayParts("a\u202Eb\u202C")).toEqual([
      { text: "a", control: false },
      { text: "<U+202E>", control: true },
      { text: "b", control: false },
      { text: "<U+202C>", control: true },
    ]);
    expect(displayParts("")).toEqual([{ text: "", control: false }]);
  });
});
