#include "commands/EntryDeleter.h"

#include "analysis/PathRules.h"
#include "commands/TavrinDoc.h"
#include "commands/WorkerRun.h"

#include <utility>

std::string DeleteQuestion(std::string_view shownPath) {
    std::string text = "Delete file(s) ";
    text += shownPath;
    text += "...?\n";
    return text;
}

// One delete: what its worker reads (the folder, the names) and the worker
// that hands back its outcome.
struct CEntryDeleter::SRun {
    SRun(ITreeRemover& removerToUse, std::string strFolder, std::vector<std::string> entryNames)
        : remover(removerToUse), folder(std::move(strFolder)), names(std::move(entryNames)),
          worker([this] { return Work(*this); }) {}

    ITreeRemover& remover;
    const std::string folder;
    const std::vector<std::string> names; // in row order
    std::atomic<bool> stop{false};

    // Last: started once everything it reads is set, and ended (joined)
    // before any of it goes.
    CWorkerRun<SDeleteOutcome> worker;
};

CEntryDeleter::CEntryDeleter(CTavrinDoc& doc, ITreeRemover& remover) : m_doc(doc), m_remover(remover) {}

CEntryDeleter::~CEntryDeleter() {
    // The run, going with the deleter, waits for its worker.
    Stop();
}

bool CEntryDeleter::OnDeleteEntry(const IListControl& list, IDeleteQuestion& question) {
    if (m_pRun)
        return false;
    const int first = list.GetNextSelected(-1);
    if (first < 0)
        return false;
    const std::string folder = WithTrailingSeparator(m_doc.GetPath(), kNativeSeparator);
    if (!question.AskToDelete(folder + list.GetItemText(first, 0)))
        return false;
    // The names are taken now: the worker never touches the list, and the
    // list does not change until the rescan.
    std::vector<std::string> names;
    for (int row = first; row >= 0; row = list.GetNextSelected(row))
        names.push_back(list.GetItemText(row, 0));

    // Runs on the caller before this returns when no thread can be had.
    m_pRun = std::make_unique<SRun>(m_remover, folder, std::move(names));
    return true;
}

SDeleteOutcome CEntryDeleter::Work(SRun& run) {
    SDeleteOutcome outcome;
    // The first failure ends the whole delete: the rows after it stay.
    try {
        for (const std::string& name : run.names) {
            SRemoveTarget target;
            target.folder = run.folder;
            target.name = name;
            if (!run.remover.Remove(target, &run.stop)) {
                outcome.state = SDeleteOutcome::EState::Stopped;
                break;
            }
        }
    } catch (...) {
        outcome.state = SDeleteOutcome::EState::Failed;
        outcome.failure = std::current_exception();
    }
    return outcome;
}

void CEntryDeleter::Stop() {
    if (m_pRun)
        m_pRun->stop.store(true, std::memory_order_relaxed);
}

std::optional<SDeleteOutcome> CEntryDeleter::Finish() {
    const std::unique_ptr<SRun> run = std::move(m_pRun);
    SDeleteOutcome outcome = run->worker.Take();
    if (outcome.state == SDeleteOutcome::EState::Finished)
        m_doc.OnRescan();
    return outcome;
}

std::optional<SDeleteOutcome> CEntryDeleter::TakeOutcome() {
    if (!m_pRun || !m_pRun->worker.Done())
        return std::nullopt;
    return Finish();
}

std::optional<SDeleteOutcome> CEntryDeleter::WaitOutcome() {
    if (!m_pRun)
        return std::nullopt;
    return Finish();
}
