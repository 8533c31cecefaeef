import type { ReactNode } from "react";
import { Button, Chip, Input, WindowedList, WordRow } from "../../components";
import type { LearnedFilters, LearnedWord } from "./useLearnedFilters";

function Section({ heading, help, children }: { heading: string; help: string; children: ReactNode }) {
  return (
    <section className="zs-section">
      <h3 className="zs-section__heading">{heading}</h3>
      <p className="zs-section__help">{help}</p>
      {children}
    </section>
  );
}

/** A word row with small buttons before it is measured. */
const ESTIMATED_WORD_HEIGHT = 41;

/** A section's words; all sections share the tab's scroll area. */
function Words({ words, renderRow }: { words: LearnedWord[]; renderRow: (word: LearnedWord) => ReactNode }) {
  return (
    <WindowedList
      scrollParent=".zs-filters"
      count={words.length}
      estimateSize={ESTIMATED_WORD_HEIGHT}
      getKey={(index) => words[index]!.word}
      renderRow={(index) => renderRow(words[index]!)}
    />
  );
}

export interface LearnedFiltersTabProps {
  /** The words and their actions; kept by the dialog so they survive a tab switch. */
  filters: LearnedFilters;
}

export function LearnedFiltersTab({ filters }: LearnedFiltersTabProps) {
  const { sections, loading, newWord, setNewWord, act, add } = filters;
  const canAdd = newWord.trim() !== "";

  return (
    <div className="zs-filters">
      {loading ? (
        <div className="zs-loading">Loading...</div>
      ) : (
        <>
          {sections.pending.length > 0 && (
            <Section
              heading={`Pending Review (${sections.pending.length})`}
              help="Words detected in filenames that aren't yet active filters."
            >
              <Words
                words={sections.pending}
                renderRow={({ word, entry }) => (
                  <WordRow
                    word={word}
                    count={entry.count}
                    actions={
                      <>
                        <Button variant="success" size="sm" onClick={() => void act("approve", word)}>
                          Approve
                        </Button>
                        <Button variant="danger" size="sm" onClick={() => void act("dismiss", word)}>
                          Dismiss
                        </Button>
                      </>
                    }
                  />
                )}
              />
            </Section>
          )}

          <Section
            heading={`Active Filters (${sections.active.length})`}
            help="These tokens are stripped from filenames before renaming."
          >
            <div className="zs-add-row">
              <Input
                className="zs-add-row__field"
                placeholder="Add a word..."
                aria-label="Add a word"
                spellCheck={false}
                value={newWord}
                onChange={(e) => setNewWord(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && !e.nativeEvent.isComposing && canAdd) void add();
                }}
              />
              <Button variant="success" size="sm" disabled={!canAdd} onClick={() => void add()}>
                Add
              </Button>
            </div>
            <Words
              words={sections.active}
              renderRow={({ word, entry }) => (
                <WordRow
                  word={word}
                  count={entry.count}
                  actions={
                    <>
                      <Button variant="ghost" size="sm" title="Protect (never strip)" onClick={() => void act("protect", word)}>
                        Protect
                      </Button>
                      <Button variant="danger" size="sm" onClick={() => void act("remove", word)}>
                        Remove
                      </Button>
                    </>
                  }
                />
              )}
            />
          </Section>

          {sections.protected.length > 0 && (
            <Section
              heading={`Protected (${sections.protected.length})`}
              help="These words are never stripped, even if they appear in filenames."
            >
              <Words
                words={sections.protected}
                renderRow={({ word }) => (
                  <WordRow
                    word={word}
                    actions={
                      <>
                        <Chip color="accent">protected</Chip>
                        <Button variant="ghost" size="sm" onClick={() => void act("unprotect", word)}>
                          Unprotect
                        </Button>
                      </>
                    }
                  />
                )}
              />
            </Section>
          )}
        </>
      )}
    </div>
  );
}
