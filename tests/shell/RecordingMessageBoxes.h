#pragma once

#include "shell/MessageBox.h"

#include <vector>

// Records every box instead of showing it, and answers with a set answer.
class CRecordingMessageBoxes : public IMessageBoxes {
  public:
    struct SBox {
        QString text;
        EMessageButtons buttons;
        EMessageIcon icon;
    };

    EMessageAnswer Show(const QString& text, EMessageButtons buttons, EMessageIcon icon) override {
        m_boxes.push_back({text, buttons, icon});
        return buttons == EMessageButtons::Ok ? EMessageAnswer::Ok : m_answer;
    }

    std::vector<SBox> m_boxes;
    EMessageAnswer m_answer = EMessageAnswer::Yes;
};
