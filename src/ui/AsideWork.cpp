#include "ui/AsideWork.h"

#include "resources/Resources.h"
#include "shell/FailureReport.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <exception>
#include <new>
#include <thread>
#include <utility>

struct CAsideWork::SJob {
    std::thread thread;
    bool readsTree = false;
    std::function<void(const std::string&)> done;
};

CAsideWork::CAsideWork(IMessageBoxes& boxes, QObject* parent) : QObject(parent), m_boxes(boxes) {}

CAsideWork::~CAsideWork() {
    for (const std::unique_ptr<SJob>& job : m_jobs)
        if (job->thread.joinable())
            job->thread.join();
}

void CAsideWork::Run(std::function<void()> work, std::function<void(const std::string& failure)> done,
                     bool readsTree) {
    auto job = std::make_unique<SJob>();
    SJob* started = job.get();
    started->readsTree = readsTree;
    started->done = std::move(done);
    m_jobs.push_back(std::move(job));
    // The outcome comes back as a queued call: this thread takes it when it
    // next looks at its events. An object that is gone has waited for the
    // thread first, and a call queued to it is dropped with it.
    started->thread = std::thread([this, started, work = std::move(work)] {
        std::string failure;
        try {
            work();
        } catch (const std::bad_alloc&) {
            failure = "Out of memory.";
        } catch (const std::exception& error) {
            failure = *error.what() ? error.what() : "Internal application error.";
        }
        QMetaObject::invokeMethod(
            this, [this, started, failure] { Finish(started, failure); }, Qt::QueuedConnection);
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
