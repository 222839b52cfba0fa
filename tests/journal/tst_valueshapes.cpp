// SPDX-License-Identifier: GPL-3.0-or-later
// The description of each kind's values, from which the server's checks are made, says what
// this program reads: no more, no less.

#include "journal/Command.h"

#include <QSet>
#include <QTest>

using journal::ValueShape;

namespace
{

bool limited(const ValueShape& shape, qsizetype position)
{
    const auto p = static_cast<std::size_t>(position);
    return p < shape.allowed.size() && !shape.allowed[p].isEmpty();
}

bool notEmpty(const ValueShape& shape, qsizetype position)
{
    return std::find(shape.notEmpty.begin(), shape.notEmpty.end(), position) !=
           shape.notEmpty.end();
}

// The numbers of values the shape takes; for any number, a few.
QList<int> counts(const ValueShape& shape)
{
    if (shape.count == ValueShape::kAnyCount)
        return {0, 1, 3};
    QList<int> all;
    for (int n = shape.count; n <= shape.mostValues(); ++n)
        all.append(n);
    return all;
}

// `n` values that fit the shape.
QStringList valuesOf(const ValueShape& shape, int n)
{
    QStringList values;
    for (qsizetype i = 0; i < n; ++i)
        values.append(limited(shape, i) ? shape.allowed[static_cast<std::size_t>(i)].first()
                                        : QStringLiteral("Florian 4711: Lage unverändert"));
    return values;
}

QString problemOf(int kind, const QStringList& values)
{
    const journal::Decoded decoded = journal::decode({kind, values});
    return decoded.command ? QString() : decoded.problem;
}

QString where(const ValueShape& shape, qsizetype position, int n)
{
    return QStringLiteral("kind %1, %2 values, position %3").arg(shape.kind).arg(n).arg(position);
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
            QVERIFY(counts(*shape).contains(encoded.values.size()) ||
                    shape->count == ValueShape::kAnyCount);
        };
        (check(journal::Command(std::in_place_index<I>)), ...);
    }
    (std::make_index_sequence<std::variant_size_v<journal::Command>>{});
    QCOMPARE(shapes.size(), std::variant_size_v<journal::Command>);
}

void TestValueShapes::valuesOfTheShapeAreRead()
{
    for (const ValueShape& shape : journal::valueShapes()) {
        for (int n : counts(shape)) {
            const QStringList values = valuesOf(shape, n);
            QVERIFY2(problemOf(shape.kind, values).isEmpty(),
                     qPrintable(where(shape, -1, n) + ": " + problemOf(shape.kind, values)));
            for (qsizetype p = 0; p < values.size(); ++p) {
                // Where the shape allows any text, any text is read: a position the program
                // reads more strictly than its shape says would let the server take what no
                // seat reads.
                QStringList any;
                if (limited(shape, p))
                    any = shape.allowed[static_cast<std::size_t>(p)];
                else
                    any = {QStringLiteral("nicht vorgesehen"), QStringLiteral("\n\"\\")};
                if (!limited(shape, p) && !notEmpty(shape, p))
                    any.append(QString());
                for (const QString& text : any) {
                    QStringList with = values;
                    with[p] = text;
                    QVERIFY2(problemOf(shape.kind, with).isEmpty(), qPrintable(where(shape, p, n)));
                }
            }
        }
    }
}

// One value more or less, a text where only some are allowed, or an empty one where one must
// be given, is what a seat cannot read: the server must refuse it too.
void TestValueShapes::valuesOutsideTheShapeAreNot()
{
    for (const ValueShape& shape : journal::valueShapes()) {
        if (shape.count == ValueShape::kAnyCount)
            continue;
        QVERIFY(!problemOf(shape.kind, valuesOf(shape, shape.mostValues() + 1)).isEmpty());
        if (shape.count > 0)
            QVERIFY(!problemOf(shape.kind, valuesOf(shape, shape.count - 1)).isEmpty());
        for (int n : counts(shape)) {
            for (qsizetype p = 0; p < n; ++p) {
                QStringList with = valuesOf(shape, n);
                if (limited(shape, p))
                    with[p] = QStringLiteral("nicht vorgesehen");
                else if (notEmpty(shape, p))
                    with[p] = QString();
                else
                    continue;
                QVERIFY2(!problemOf(shape.kind, with).isEmpty(), qPrintable(where(shape, p, n)));
            }
        }
    }
    QVERIFY(!problemOf(10000, {}).isEmpty());
}

QTEST_GUILESS_MAIN(TestValueShapes)
#include "tst_valueshapes.moc"
