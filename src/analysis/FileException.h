#pragma once

#include <stdexcept>
#include <string>

// A file operation that failed on one path. It carries the cause as a text
// template with "%1" where the path goes ("Access to %1 was denied.") and the
// path's exact bytes, so that whoever reports it can show the path readably
// without losing what it was. what() is the cause with the raw path put in.
class CFileException : public std::runtime_error {
  public:
    CFileException(std::string cause, std::string path)
        : std::runtime_error(Format(cause, path)), m_strCause(std::move(cause)), m_strPath(std::move(path)) {}

    const std::string& Cause() const { return m_strCause; }
    const std::string& Path() const { return m_strPath; }

    // cause with every "%1" replaced by shownPath and every "%%" by "%", so
    // that a second path put into the cause through Literal stays as it is.
    static std::string Format(const std::string& cause, const std::string& shownPath) {
        std::string text;
        for (std::size_t i = 0; i < cause.size(); ++i) {
            if (cause[i] == '%' && i + 1 < cause.size() && cause[i + 1] == '1') {
                text += shownPath;
                ++i;
            } else if (cause[i] == '%' && i + 1 < cause.size() && cause[i + 1] == '%') {
                text += '%';
                ++i;
            } else {
                text += cause[i];
            }
        }
        return text;
    }

    // text made safe to put into a cause: read back as itself by Format.
    static std::string Literal(const std::string& text) {
        std::string safe;
        for (const char c : text) {
            safe += c;
            if (c == '%')
                safe += '%';
        }
        return safe;
    }

  private:
    std::string m_strCause;
    std::string m_strPath;
};
