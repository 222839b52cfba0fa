#pragma once

#include "ui_Unit1.h"

#include <QMainWindow>

class QSessionManager;
class Tinfo;

// The main window: the operation header, the radio log and its entry, orders and vehicles.
// All of the record lives in its controls.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    Ui::TForm1 ui;

    void FormCreate();
    void FormShow();
    // The second step of the first-show sequence: the pick lists and the station list from the
    // master data files in the current directory.
    void loadMasterData();
    // Returns whether the window may close.
    bool FormCloseQuery();

    void xpButton2Click();
    void erKeyDown(int key, Qt::KeyboardModifiers shift);
    void typKeyDown(int key, Qt::KeyboardModifiers shift);
    void uberKeyDown(int key, Qt::KeyboardModifiers shift);

    void xpButton1Click();
    void auftrKeyDown(int key, Qt::KeyboardModifiers shift);
    void Auftraglschen1Click();
    void Textbearbeiten1Click();
    void Priorittfestlegen1Click();

    void xpButton3Click();
    void Lschen1Click();
    void IndenEinsatzbernehmen1Click();
    void AusdemEinsatzlschen1Click();
    void Rckmeldung1Click();

    void Vorschau1Click();
    void Speichern1Click();
    void Drucken1Click();
    void Info1Click();

    // The info dialog of the first-show sequence and of "&Info"; the program entry owns it.
    void setInfo(Tinfo* dialog) { m_info = dialog; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void commitData(QSessionManager& manager);
    // The first step of the first-show sequence.
    void showInfoAtStart();

    bool m_shown = false;
    // A log-out already confirmed must not ask again when the session then closes the window.
    bool m_closeConfirmed = false;
    Tinfo* m_info = nullptr;
};
