#pragma once

#include "ModalHelpers.h"
#include "ui/Application.h"
#include "ui/Unit1.h"

#include <functional>
#include <memory>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace testing
{

// The main window shown the way the program shows it, from an empty working folder; the boxes
// of the first-show sequence are closed as they come.
class FormFixture
{
public:
    FormFixture()
    {
        QDir::setCurrent(m_dir.path());
        form = std::make_unique<TForm1>();
        auto shown = std::make_shared<bool>(false);
        auto closeStartBoxes = std::make_shared<std::function<void()>>();
        *closeStartBoxes = [shown, weak = std::weak_ptr(closeStartBoxes)] {
            if (*shown)
                return;
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            if (auto next = weak.lock())
                QTimer::singleShot(10, [next] { (*next)(); });
        };
        QTimer::singleShot(0, [closeStartBoxes] { (*closeStartBoxes)(); });
        form->showMaximized();
        *shown = true;
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    std::unique_ptr<TForm1> form;

private:
    QTemporaryDir m_dir;
};

} // namespace testing
