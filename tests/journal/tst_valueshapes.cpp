// SPDX-License-Identifier: GPL-3.0-or-later
// The description of each kind's values, from which the server's checks are made, says what
// this program reads: no more, no less.

#include "journal/Command.h"

#include <QSet>
#include <QTest>

using journal::ValueShape;

namespace
{

// Values of that shape, with `count` values where the shape takes any number.
QStringList valuesOf(const ValueShape& shape, int count = 2)
{
    QStringList values;
    const int n = shape.count == ValueShape::kAnyCount ? count : shape.count;
    for (int i = 0; i < n; ++i) {
        const auto position = static_cast<std::size_t>(i);
        values.append(position < shape.allowed.size() && !shape.allowed[position].isEmpty()
                          ? shape.allowed[position].first()
                          : QStringLiteral("Florian 4711: Lage unverändert"));
    }
    return values;
}

QString problemOf(int kind, const QStringList& values)
{
    const journal::Decoded decoded = journal::decode({kind, values});
    return decoded.command ? QString() : decoded.problem;
}

} // namespace

class TestValueShapes : public QObject
{
    Q_OBJECT

private slots:
    void everyCommandHasItsShape();
    void valuesOfTheShapeAreRead();
    void valuesOutsideTheShapeAreNot();
};

// Each command, as encoded, has a shape of its kind that takes its values, and no two shapes
// name the same kind.
void TestValueShapes::everyCommandHasItsShape()
{
    const std::vector<ValueShape> shapes = journal::valueShapes();
    QSet<int> kinds;
    for (const ValueShape& shape : shapes) {
        QVERIFY2(!kinds.contains(shape.kind), qPrintable(QString::number(shape.kind)));
        kinds.insert(shape.kind);
    }
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        const auto check = [&](const journal::Command& command) {
            const journal::EncodedCommand encoded = journal::encode(command);
            const auto shape = std::find_if(shapes.begin(), shapes.end(),
                                            [&](const auto& s) { return s.kind == encoded.kind; });
            QVERIFY2(shape != shapes.end(), qPrintable(QString::number(encoded.kind)));
            QVERIFY(shape->count == ValueShape::kAnyCount || shape->count == encoded.values.size());
        };
        (check(journal::Command(std::in_place_index<I>)), ...);
    }
    (std::make_index_sequence<std::variant_size_v<journal::Command>>{});
    QCOMPARE(shapes.size(), std::variant_size_v<journal::Command>);
}

void TestValueShapes::valuesOfTheShapeAreRead()
{
    for (const ValueShape& shape : journal::valueShapes()) {
        for (int count : {0, 1, 3}) {
            if (shape.count != ValueShape::kAnyCount && count > 0)
                break;
            const QStringList values = valuesOf(shape, count);
            QVERIFY2(problemOf(shape.kind, values).isEmpty(),
                     qPrintable(QStringLiteral("kind %1: %2")
                                    .arg(shape.kind)
                                    .arg(problemOf(shape.kind, values))));
            // Where the shape allows any text, any text is read: a position the program reads
            // more strictly than its shape says would let the server take what no seat reads.
            for (qsizetype p = 0; p < values.size(); ++p) {
                const auto position = static_cast<std::size_t>(p);
                if (position < shape.allowed.size() && !shape.allowed[position].isEmpty())
                    continue;
                for (const QString& any : {QString(), QStringLiteral("nicht vorgesehen")}) {
                    QStringList with = values;
                    with[p] = any;
                    QVERIFY2(
                        problemOf(shape.kind, with).isEmpty(),
                        qPrintable(QStringLiteral("kind %1 position %2").arg(shape.kind).arg(p)));
                }
            }
            // Every text an allowed position names is read.
            for (std::size_t p = 0; p < shape.allowed.size(); ++p) {
                for (const QString& allowed : shape.allowed[p]) {
                    QStringList with = values;
                    with[static_cast<qsizetype>(p)] = allowed;
                    QVERIFY(problemOf(shape.kind, with).isEmpty());
                }
            }
        }
    }
}

// One value more or less, or a text where only some are allowed, is what a seat cannot read:
// the server must refuse it too.
void TestValueShapes::valuesOutsideTheShapeAreNot()
{
    for (const ValueShape& shape : journal::valueShapes()) {
        if (shape.count == ValueShape::kAnyCount)
            continue;
        QStringList values = valuesOf(shape);
        QVERIFY(!problemOf(shape.kind, values + QStringList{QStringLiteral("mehr")}).isEmpty());
        if (!values.isEmpty())
            QVERIFY(!problemOf(shape.kind, values.mid(1)).isEmpty());
        for (std::size_t p = 0; p < shape.allowed.size(); ++p) {
            if (shape.allowed[p].isEmpty())
                continue;
            QStringList with = values;
            with[static_cast<qsizetype>(p)] = QStringLiteral("nicht vorgesehen");
            QVERIFY2(!problemOf(shape.kind, with).isEmpty(),
                     qPrintable(QStringLiteral("kind %1 position %2").arg(shape.kind).arg(p)));
        }
    }
    QVERIFY(!problemOf(10000, {}).isEmpty());
}

QTEST_GUILESS_MAIN(TestValueShapes)
#include "tst_valueshapes.moc"
