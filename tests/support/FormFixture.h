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

// The main window from an empty working folder of its own. Shown, it is shown the way the
// program shows it, and the boxes of the first-show sequence are closed as they come; hidden,
// it is the window as created, before its first showing.
class FormFixture
{
public:
    enum class Showing { Maximised, Hidden };

    explicit FormFixture(Showing showing = Showing::Maximised)
    {
        QVERIFY(m_folder.isValid());
        form = std::make_unique<TForm1>();
        if (showing == Showing::Hidden)
            return;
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

    const WorkingFolder& folder() const { return m_folder; }

    std::unique_ptr<TForm1> form;

private:
    WorkingFolder m_folder;
};

// A radio message entered as the operator does it: the text, then Enter through type and
// channel, typing each where one is given (otherwise the field keeps what it offers).
inline void enterMessage(TForm1& form, const QString& text, const QString& type = {},
                         const QString& channel = {})
{
    form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
    form.ui.er->setFocus();
    typeText(form.ui.er, text);
    QTest::keyClick(form.ui.er, Qt::Key_Return);
    if (!type.isEmpty())
        typeText(form.ui.typ, type);
    QTest::keyClick(form.ui.typ, Qt::Key_Return);
    if (!channel.isEmpty())
        typeText(form.ui.uber, channel);
    QTest::keyClick(form.ui.uber, Qt::Key_Return);
}

} // namespace testing
