// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ModalAnswers.h"
#include "ui/Application.h"
#include "ui/Unit1.h"
#include "WorkingFolder.h"

#include <memory>
#include <QTest>

namespace testing
{

// The main window shown the way the program shows it, from an empty working folder; the boxes
// of the first-show sequence are closed as they come.
class FormFixture
{
public:
    FormFixture()
    {
        QVERIFY(m_folder.isValid());
        form = std::make_unique<TForm1>();
        {
            ModalAnswers startBoxes;
            startBoxes.otherwise([](QWidget* box) { ModalAnswers::closeDialog(box); });
            form->showMaximized();
        }
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    ~FormFixture() { form.reset(); }
    FormFixture(const FormFixture&) = delete;
    FormFixture& operator=(const FormFixture&) = delete;

    std::unique_ptr<TForm1> form;

private:
    WorkingFolder m_folder;
};

} // namespace testing
