#include "shell/FailureReport.h"

#include "analysis/Errors.h"
#include "analysis/FileException.h"
#include "analysis/NameText.h"

#include <exception>
#include <new>

namespace {

struct SFailure {
    QString text;
    EMessageIcon icon = EMessageIcon::Stop;
};

QString FallbackText(ECommandSource source) {
    return source == ECommandSource::MenuOrKey ? QStringLiteral("Command failed.")
                                               : QStringLiteral("Internal application error.");
}

// What to show for the exception in flight. Called inside a catch block.
SFailure DescribeCurrent(ECommandSource source) {
    try {
        throw;
    } catch (const CFileException& error) {
        // A path may hold any bytes; show it the way the list shows names.
        return {QString::fromStdString(CFileException::Format(error.Cause(), EscapeName(error.Path())))};
    } catch (const CInvalidArgException&) {
        return {QStringLiteral("The parameter is incorrect.")};
    } catch (const std::bad_alloc&) {
        return {QStringLiteral("Out of memory."), EMessageIcon::Exclamation};
    } catch (const std::exception& error) {
        const char* what = error.what();
        if (what != nullptr && *what != '\0') {
            return {QString::fromUtf8(what)};
        }
        return {FallbackText(source)};
    } catch (...) {
        return {FallbackText(source)};
    }
}

} // namespace

bool RunCommand(const std::function<void()>& command, ECommandSource source, IMessageBoxes& boxes) noexcept {
    try {
        command();
        return true;
    } catch (...) {
        try {
            SFailure failure;
            try {
                failure = DescribeCurrent(source);
            } catch (...) {
                // Describing the failure ran out of memory itself.
                failure = {QStringLiteral("Out of memory."), EMessageIcon::Exclamation};
            }
            boxes.Show(failure.text, EMessageButtons::Ok, failure.icon);
        } catch (...) {
            // Nothing more can be said; the event loop must go on.
        }
        return false;
    }
}
