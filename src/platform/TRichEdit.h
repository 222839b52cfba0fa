#pragma once

#include <QWidget>

// The hidden rich-text control the protocol is built into; it is never shown.
class TRichEdit : public QWidget
{
    Q_OBJECT

public:
    explicit TRichEdit(QWidget* parent = nullptr);

    void setVisible(bool visible) override;
};
