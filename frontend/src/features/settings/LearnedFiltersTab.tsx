import type { ReactNode } from "react";
import { Button, Chip, Input, WordRow } from "../../components";
import type { LearnedFilters } from "./useLearnedFilters";

function Section({ heading, help, children }: { heading: string; help: string; children: ReactNode }) {
  return (
    <section className="zs-section">
      <h3 className="zs-section__heading">{heading}</h3>
      <p className="zs-section__help">{help}</p>
      {children}
    </section>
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
              {sections.pending.map(({ word, entry }) => (
                <WordRow
                  key={word}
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
              ))}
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
            {sections.active.map(({ word, entry }) => (
              <WordRow
                key={word}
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
            ))}
          </Section>

          {sections.protected.length > 0 && (
            <Section
              heading={`Protected (${sections.protected.length})`}
              help="These words are never stripped, even if they appear in filenames."
            >
              {sections.protected.map(({ word }) => (
                <WordRow
                  key={word}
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
              ))}
            </Section>
          )}
        </>
      )}
    </div>
  );
}
