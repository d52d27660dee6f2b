#include "commands/EntryDeleter.h"

#include "analysis/PathRules.h"
#include "commands/TavrinDoc.h"

#include <system_error>
#include <utility>

std::string DeleteQuestion(std::string_view shownPath) {
    std::string text = "Delete file(s) ";
    text += shownPath;
    text += "...?\n";
    return text;
}

// One delete: what its worker reads (the folder, the names) and writes once
// (the outcome), shared with the owner under lock.
struct CEntryDeleter::SRun {
    SRun(ITreeRemover& removerToUse, std::string strFolder, std::vector<std::string> entryNames)
        : remover(removerToUse), folder(std::move(strFolder)), names(std::move(entryNames)) {}

    ITreeRemover& remover;
    const std::string folder;
    const std::vector<std::string> names; // in row order
    std::atomic<bool> stop{false};

    std::mutex lock;
    std::condition_variable ended;
    bool done = false;      // under lock
    SDeleteOutcome outcome; // under lock, once done

    std::thread worker;
};

CEntryDeleter::CEntryDeleter(CTavrinDoc& doc, ITreeRemover& remover) : m_doc(doc), m_remover(remover) {}

CEntryDeleter::~CEntryDeleter() {
    if (!m_pRun)
        return;
    m_pRun->stop.store(true, std::memory_order_relaxed);
    if (m_pRun->worker.joinable())
        m_pRun->worker.join();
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

    auto run = std::make_unique<SRun>(m_remover, folder, std::move(names));
    SRun& started = *run;
    m_pRun = std::move(run);
    try {
        started.worker = std::thread([&started] { Work(started); });
    } catch (const std::system_error&) {
        // No thread to be had: the delete still happens, the caller waits.
        Work(started);
    }
    return true;
}

void CEntryDeleter::Work(SRun& run) {
    SDeleteOutcome outcome;
    // The first failure ends the whole delete: the rows after it stay.
    try {
        for (const std::string& name : run.names) {
            if (!run.remover.Remove(run.folder, name, &run.stop)) {
                outcome.state = SDeleteOutcome::EState::Stopped;
                break;
            }
        }
    } catch (...) {
        outcome.state = SDeleteOutcome::EState::Failed;
        outcome.failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> guard(run.lock);
    run.outcome = std::move(outcome);
    run.done = true;
    run.ended.notify_all();
}

void CEntryDeleter::Stop() {
    if (m_pRun)
        m_pRun->stop.store(true, std::memory_order_relaxed);
}

std::optional<SDeleteOutcome> CEntryDeleter::Finish() {
    if (m_pRun->worker.joinable())
        m_pRun->worker.join();
    const std::unique_ptr<SRun> run = std::move(m_pRun);
    if (run->outcome.state == SDeleteOutcome::EState::Finished)
        m_doc.OnRescan();
    return std::move(run->outcome);
}

std::optional<SDeleteOutcome> CEntryDeleter::TakeOutcome() {
    if (!m_pRun)
        return std::nullopt;
    {
        const std::lock_guard<std::mutex> guard(m_pRun->lock);
        if (!m_pRun->done)
            return std::nullopt;
    }
    return Finish();
}

std::optional<SDeleteOutcome> CEntryDeleter::WaitOutcome() {
    if (!m_pRun)
        return std::nullopt;
    {
        std::unique_lock<std::mutex> guard(m_pRun->lock);
        m_pRun->ended.wait(guard, [this] { return m_pRun->done; });
    }
    return Finish();
}
