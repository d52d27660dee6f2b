#pragma once

// The path bar: a read-only line that shows the current folder. The path may
// hold bytes that are not text, so the bar shows it readably (escaped) and
// keeps the exact bytes for whoever asks.

#include "analysis/ListingRefresh.h"

#include <QLineEdit>

#include <string>

class CPathBar : public QLineEdit, public IPathBar {
    Q_OBJECT
  public:
    explicit CPathBar(QWidget* parent = nullptr);

    // Shows path (escaped where it is not plain text) and keeps its bytes.
    void SetCurrentPath(const std::string& path) override;
    // The exact bytes last given to SetCurrentPath ("" at first).
    const std::string& CurrentPath() const { return m_strCurrentPath; }

  private:
    std::string m_strCurrentPath;
};
