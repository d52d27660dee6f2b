#include "ui/AsideWork.h"

#include "resources/Resources.h"
#include "shell/FailureReport.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace {

// The pieces let go that still run, in the whole program.
std::mutex g_letGoMutex;
std::condition_variable g_letGoEnded;
int g_nLetGo = 0;

} // namespace

struct CAsideWork::SJob {
    std::thread thread;
    bool readsTree = false;
    bool letGo = false;
    std::function<void(const std::string&)> done;
};

// A thread hands its outcome over only while the owner lives: the owner
// empties the link under the lock before it goes, so that no call is queued
// to an object already gone.
struct CAsideWork::SLink {
    std::mutex mutex;
    CAsideWork* owner = nullptr;
};

CAsideWork::CAsideWork(IMessageBoxes& boxes, QObject* parent)
    : QObject(parent), m_boxes(boxes), m_pLink(std::make_shared<SLink>()) {
    m_pLink->owner = this;
}

CAsideWork::~CAsideWork() {
    {
        const std::lock_guard<std::mutex> lock(m_pLink->mutex);
        m_pLink->owner = nullptr;
    }
    for (const std::unique_ptr<SJob>& job : m_jobs) {
        if (!job->thread.joinable())
            continue;
        // A call to the desktop may wait on the bus for its whole timeout:
        // the window does not wait with it. What it uses it holds itself.
        if (job->letGo)
            job->thread.detach();
        else
            job->thread.join();
    }
}

void CAsideWork::WaitForLetGo() {
    std::unique_lock<std::mutex> lock(g_letGoMutex);
    g_letGoEnded.wait(lock, [] { return g_nLetGo == 0; });
}

void CAsideWork::Run(std::function<void()> work, std::function<void(const std::string& failure)> done,
                     bool readsTree, bool letGo) {
    auto job = std::make_unique<SJob>();
    SJob* started = job.get();
    started->readsTree = readsTree;
    started->letGo = letGo;
    started->done = std::move(done);
    m_jobs.push_back(std::move(job));
    if (letGo) {
        const std::lock_guard<std::mutex> lock(g_letGoMutex);
        ++g_nLetGo;
    }
    // The outcome comes back as a queued call: this thread takes it when it
    // next looks at its events. An object that is gone has emptied the link
    // first, and a call queued to it before is dropped with it. started is
    // only compared there, never followed, until it is found among the jobs.
    started->thread = std::thread([link = m_pLink, started, letGo, work = std::move(work)]() mutable {
        std::string failure;
        try {
            work();
        } catch (const std::bad_alloc&) {
            failure = "Out of memory.";
        } catch (const std::exception& error) {
            failure = *error.what() ? error.what() : "Internal application error.";
        }
        // What work holds goes here, on its own thread, while what it may
        // use (the session bus) is still there.
        work = nullptr;
        {
            const std::lock_guard<std::mutex> lock(link->mutex);
            if (CAsideWork* owner = link->owner)
                QMetaObject::invokeMethod(
                    owner, [owner, started, failure] { owner->Finish(started, failure); },
                    Qt::QueuedConnection);
        }
        link.reset();
        if (letGo) {
            const std::lock_guard<std::mutex> lock(g_letGoMutex);
            --g_nLetGo;
            g_letGoEnded.notify_all();
        }
    });
    emit Changed();
}

void CAsideWork::Finish(SJob* job, const std::string& failure) {
    const auto found = std::find_if(m_jobs.begin(), m_jobs.end(),
                                    [job](const std::unique_ptr<SJob>& each) { return each.get() == job; });
    if (found == m_jobs.end())
        return;
    std::unique_ptr<SJob> ended = std::move(*found);
    m_jobs.erase(found);
    if (ended->thread.joinable())
        ended->thread.join();
    emit Changed();
    if (ended->done)
        RunCommand([&] { ended->done(failure); }, ECommandSource::Other, m_boxes);
}

bool CAsideWork::IsReadingTree() const {
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const std::unique_ptr<SJob>& job) {
        return job->readsTree && job->thread.joinable();
    });
}

CAsideStopKeys::CAsideStopKeys(QWidget& window, std::shared_ptr<CStopSignal> stop, QObject* parent)
    : QObject(parent), m_window(window), m_pStop(std::move(stop)) {
    // The keys go to whichever widget has the focus: the application's
    // events are watched, and those of this window's widgets taken.
    qApp->installEventFilter(this);
}

CAsideStopKeys::~CAsideStopKeys() {
    qApp->removeEventFilter(this);
}

bool CAsideStopKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched == &m_window) {
        m_pStop->Request();
    } else if (IsGestureKey(EGesture::Stop, *event)) {
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (widget && widget->window() == &m_window)
            m_pStop->Request();
    }
    return false;
}
