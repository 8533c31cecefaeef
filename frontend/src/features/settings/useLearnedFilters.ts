import { useCallback, useMemo, useRef, useState } from "react";
import {
  addManual,
  addProtected,
  allPatterns,
  confirmPromotion,
  rejectPromotion,
  removeFilter,
  removeProtected,
} from "../../lib/commands";
import type { PatternEntry, PatternMap } from "../../lib/records";

export interface LearnedWord {
  word: string;
  entry: PatternEntry;
}

export interface LearnedSections {
  pending: LearnedWord[];
  active: LearnedWord[];
  protected: LearnedWord[];
}

/** Sorted by word (locale-aware); a word both pending and active counts as pending only. */
export function learnedSections(words: PatternMap): LearnedSections {
  const sorted = Object.entries(words)
    .map(([word, entry]) => ({ word, entry }))
    .sort((a, b) => a.word.localeCompare(b.word));
  return {
    pending: sorted.filter((w) => w.entry.pending),
    active: sorted.filter((w) => w.entry.active && !w.entry.pending),
    protected: sorted.filter((w) => w.entry.protected),
  };
}

export type WordAction = "approve" | "dismiss" | "protect" | "remove" | "unprotect";

const ACTIONS: Record<WordAction, (word: string) => Promise<unknown>> = {
  approve: confirmPromotion,
  dismiss: rejectPromotion,
  protect: addProtected,
  remove: removeFilter,
  unprotect: removeProtected,
};

export interface LearnedFilters {
  words: PatternMap;
  sections: LearnedSections;
  loading: boolean;
  newWord: string;
  setNewWord: (text: string) => void;
  /** all_patterns anew; a rejection keeps the last words. */
  reload: () => Promise<void>;
  act: (action: WordAction, word: string) => Promise<void>;
  /** add_manual with the field trimmed; does nothing for a blank field. */
  add: () => Promise<void>;
}

export function useLearnedFilters(): LearnedFilters {
  const [words, setWords] = useState<PatternMap>({});
  const [pendingLoads, setPendingLoads] = useState(0);
  const [newWord, setNewWord] = useState("");
  const newWordRef = useRef(newWord);
  newWordRef.current = newWord;

  const reload = useCallback(async () => {
    setPendingLoads((n) => n + 1);
    try {
      const answer = await allPatterns();
      setWords(answer ?? {});
    } catch {
      // The lists keep their last content.
    } finally {
      setPendingLoads((n) => n - 1);
    }
  }, []);

  const run = useCallback(
    async (command: () => Promise<unknown>, after?: () => void) => {
      try {
        await command();
      } catch {
        return;
      }
      after?.();
      await reload();
    },
    [reload],
  );

  const act = useCallback((action: WordAction, word: string) => run(() => ACTIONS[action](word)), [run]);

  const add = useCallback(async () => {
    const word = newWordRef.current.trim();
    if (!word) return;
    await run(
      () => addManual(word),
      () => setNewWord(""),
    );
  }, [run]);

  const sections = useMemo(() => learnedSections(words), [words]);

  return { words, sections, loading: pendingLoads > 0, newWord, setNewWord, reload, act, add };
}
