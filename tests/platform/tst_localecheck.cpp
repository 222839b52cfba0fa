// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LocaleCheck.h"

#include <locale.h>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace
{

QProcessEnvironment environment(const QStringList& settings)
{
    QProcessEnvironment env;
    for (const QString& setting : settings)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    return env;
}

} // namespace

class TestLocaleCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The German locale must be there for the cases that find it (scripts/test.sh makes it).
        locale_t german = newlocale(LC_TIME_MASK, "de_DE.UTF-8", locale_t(0));
        if (!german)
            QSKIP("de_DE.UTF-8 not generated");
        freelocale(german);
    }

    // What the C library would take the time format from, and whether it has it. A system
    // without the generated German locale is made real with LOCPATH: an empty folder of
    // locales, which is what glibc then searches instead of its archive.
    void missingTimeLocale_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<bool>("generated");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("variable");
        QTest::addRow("LANG German, generated")
            << QStringList{"LANG=de_DE.UTF-8"} << true << QString() << QString();
        QTest::addRow("LANG German, not generated")
            << QStringList{"LANG=de_DE.UTF-8"} << false << "de_DE.UTF-8"
            << "LANG";
        QTest::addRow("LC_TIME wins over LANG")
            << QStringList{"LANG=C.UTF-8", "LC_TIME=de_DE.UTF-8"} << false << "de_DE.UTF-8"
            << "LC_TIME";
        QTest::addRow("LC_ALL wins over all")
            << QStringList{"LANG=de_DE.UTF-8", "LC_TIME=de_DE.UTF-8", "LC_ALL=C.UTF-8"} << false
            << QString() << QString();
        QTest::addRow("nothing asked") << QStringList{} << false << QString() << QString();
        QTest::addRow("C asked") << QStringList{"LANG=C"} << false << QString() << QString();
        QTest::addRow("a locale nobody has")
            << QStringList{"LC_ALL=de_XX.UTF-8"} << true << "de_XX.UTF-8"
            << "LC_ALL";
    }

    void missingTimeLocale()
    {
        QFETCH(QStringList, settings);
        QFETCH(bool, generated);
        QFETCH(QString, name);
        QFETCH(QString, variable);
        QTemporaryDir noLocales;
        if (!generated)
            qputenv("LOCPATH", noLocales.path().toLocal8Bit());
        const auto missing = platform::missingTimeLocale(environment(settings));
        qunsetenv("LOCPATH");
        QCOMPARE(missing.name, name);
        QCOMPARE(missing.variable, variable);
    }

    // The operator learns what is missing, what it does to the stamps, and what to run.
    void notice()
    {
        const QString text = platform::missingLocaleNotice({"de_DE.UTF-8", "LANG"});
        QVERIFY(text.startsWith("Die Regionaleinstellungen „de_DE.UTF-8“ (verlangt über LANG) "
                                "sind auf diesem System nicht eingerichtet."));
        QVERIFY(text.contains("12/17/26 statt 17.12.2026"));
        QVERIFY(text.contains("„dpkg-reconfigure locales“"));
    }
};

QTEST_GUILESS_MAIN(TestLocaleCheck)
#include "tst_localecheck.moc"
