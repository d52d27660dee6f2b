/*
 * Keeps the exact path bytes in m_strCurrentPath and shows an escaped copy, scrolled to its start.
 */
#include "ui/PathBar.h"

#include "analysis/NameText.h"

CPathBar::CPathBar(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setObjectName("pathBar");
    setAccessibleName("Current path");
}

void CPathBar::SetCurrentPath(const std::string& path) {
    m_strCurrentPath = path;
    setText(QString::fromStdString(EscapeName(path)));
    setCursorPosition(0);
}
