// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Collation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <unicode/ucol.h>

namespace journal
{

namespace
{

// Below this, a second thread costs more than it saves.
constexpr int kParallelRows = 50000;

// The ICU collator QCollator builds for the same locale and settings. Its sort keys are reached
// directly, so that a long list's keys lie in a few large blocks instead of two allocations each:
// the sort then reads memory in order, not a million scattered keys.
class IcuCollator
{
public:
    explicit IcuCollator(const QCollator& like)
    {
        if (like.locale().language() == QLocale::C)
            return; // QCollator compares code units there, not through ICU
        const QByteArray name = like.locale().bcp47Name().replace('-', '_').toLatin1();
        UErrorCode status = U_ZERO_ERROR;
        m_collator = ucol_open(name.constData(), &status);
        if (U_FAILURE(status)) {
            m_collator = nullptr;
            return;
        }
        set(UCOL_NORMALIZATION_MODE, UCOL_ON);
        set(UCOL_STRENGTH,
            like.caseSensitivity() == Qt::CaseSensitive ? UCOL_DEFAULT_STRENGTH : UCOL_SECONDARY);
        set(UCOL_NUMERIC_COLLATION, like.numericMode() ? UCOL_ON : UCOL_OFF);
        set(UCOL_ALTERNATE_HANDLING, like.ignorePunctuation() ? UCOL_SHIFTED : UCOL_NON_IGNORABLE);
    }
    ~IcuCollator()
    {
        if (m_collator)
            ucol_close(m_collator);
    }
    IcuCollator(const IcuCollator&) = delete;
    IcuCollator& operator=(const IcuCollator&) = delete;

    bool isValid() const { return m_collator && m_ok; }

    // The key of `text` into `out` of `room` bytes; its size with the closing zero byte, more
    // than `room` when it did not fit.
    int key(const QString& text, std::uint8_t* out, int room) const
    {
        return ucol_getSortKey(m_collator, reinterpret_cast<const UChar*>(text.constData()),
                               static_cast<int32_t>(text.size()), out, room);
    }

private:
    void set(UColAttribute attribute, UColAttributeValue value)
    {
        UErrorCode status = U_ZERO_ERROR;
        ucol_setAttribute(m_collator, attribute, value, &status);
        m_ok = m_ok && U_SUCCESS(status);
    }

    UCollator* m_collator = nullptr;
    bool m_ok = true;
};

// A sort key: bytes without a zero byte, closed by one.
struct Key {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0; // with the closing zero byte
};

// The keys of the texts first … last - 1, in blocks that never move.
struct KeyStore {
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    std::vector<Key> keys;
    std::vector<char> empty;
    bool ok = true;
};

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

void makeKeys(const IcuCollator& collator, int first, int last,
              const std::function<QString(int)>& textAt, KeyStore& store)
{
    store.keys.resize(static_cast<std::size_t>(last - first));
    store.empty.resize(static_cast<std::size_t>(last - first));
    std::uint8_t* free = nullptr;
    std::size_t room = 0;
    const auto newBlock = [&](std::size_t size) {
        store.blocks.emplace_back(new std::uint8_t[size]);
        free = store.blocks.back().get();
        room = size;
    };
    for (int i = first; i < last; ++i) {
        const QString text = textAt(i);
        store.empty[static_cast<std::size_t>(i - first)] = text.isEmpty();
        // QCollator's own first guess of a key's size.
        const std::size_t guess = 16 + static_cast<std::size_t>(text.size()) * 5 / 4;
        if (room < guess)
            newBlock(std::max(kBlockSize, guess));
        int size =
            collator.key(text, free, static_cast<int>(std::min<std::size_t>(room, INT32_MAX)));
        if (size > 0 && static_cast<std::size_t>(size) > room) {
            newBlock(std::max(kBlockSize, static_cast<std::size_t>(size)));
            size = collator.key(text, free, static_cast<int>(room));
        }
        if (size <= 0 || static_cast<std::size_t>(size) > room || free[size - 1] != 0) {
            store.ok = false;
            return;
        }
        store.keys[static_cast<std::size_t>(i - first)] =
            Key{free, static_cast<std::uint32_t>(size)};
        free += size;
        room -= static_cast<std::size_t>(size);
    }
}

// Eight bytes of a key from `depth` on as one number that orders as the bytes do; past its end
// the key reads as zero bytes, which orders it before any longer key with the same start.
std::uint64_t chunkAt(const Key& key, std::uint32_t depth)
{
    std::uint8_t bytes[8] = {};
    if (depth < key.size)
        std::memcpy(bytes, key.bytes + depth, std::min<std::uint32_t>(8, key.size - depth));
    std::uint64_t chunk = 0;
    for (const std::uint8_t byte : bytes)
        chunk = (chunk << 8) | byte;
    return chunk;
}

struct Item {
    std::uint64_t chunk;
    int index;
};

// Sorts `items` by their keys, equal keys by index: by eight bytes at a time, then each run
// that agrees on them and goes on by the next eight. Only the runs touch their keys again, and
// the numbers sorted lie side by side, so the sort costs little more than reading the keys.
void sortByKeys(std::vector<Item>& items, const std::vector<const Key*>& keyOf)
{
    struct Range {
        std::size_t begin, end;
        std::uint32_t depth;
    };
    std::vector<Range> todo{{0, items.size(), 0}};
    while (!todo.empty()) {
        const Range range = todo.back();
        todo.pop_back();
        const auto begin = items.begin() + static_cast<std::ptrdiff_t>(range.begin);
        const auto end = items.begin() + static_cast<std::ptrdiff_t>(range.end);
        for (auto it = begin; it != end; ++it)
            it->chunk = chunkAt(*keyOf[static_cast<std::size_t>(it->index)], range.depth);
        std::sort(begin, end, [](const Item& a, const Item& b) {
            return a.chunk != b.chunk ? a.chunk < b.chunk : a.index < b.index;
        });
        for (std::size_t run = range.begin; run < range.end;) {
            std::size_t next = run + 1;
            while (next < range.end && items[next].chunk == items[run].chunk)
                ++next;
            // A zero byte in the chunk is the end of these keys: they are equal, and in order.
            if (next - run > 1 && (items[run].chunk & 0xFF) != 0)
                todo.push_back({run, next, range.depth + 8});
            run = next;
        }
    }
}

std::vector<int> orderByIcuKeys(const IcuCollator& first, const IcuCollator* second, int count,
                                const std::function<QString(int)>& textAt, bool& ok)
{
    const int half = second ? count / 2 : count;
    KeyStore a, b;
    std::future<void> later;
    if (second) {
        try {
            later = std::async(std::launch::async, makeKeys, std::cref(*second), half, count,
                               std::cref(textAt), std::ref(b));
        } catch (const std::system_error&) {
            makeKeys(*second, half, count, textAt, b);
        }
    }
    makeKeys(first, 0, half, textAt, a);
    if (later.valid())
        later.get();
    ok = a.ok && b.ok;
    if (!ok)
        return {};

    std::vector<const Key*> keyOf(static_cast<std::size_t>(count));
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(count));
    std::vector<Item> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const KeyStore& store = i < half ? a : b;
        const auto at = static_cast<std::size_t>(i < half ? i : i - half);
        keyOf[static_cast<std::size_t>(i)] = &store.keys[at];
        // QCollator puts the empty text first; its key is also that of a text of nothing but
        // ignorable characters.
        if (store.empty[at])
            order.push_back(i);
        else
            items.push_back({0, i});
    }
    sortByKeys(items, keyOf);
    for (const Item& item : items)
        order.push_back(item.index);
    return order;
}

// Where ICU is not asked (the C locale), QCollator compares cheaply itself.
std::vector<int> orderByCompare(const QCollator& collator, int count,
                                const std::function<QString(int)>& textAt)
{
    std::vector<QString> texts;
    texts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        texts.push_back(textAt(i));
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return collator.compare(texts[static_cast<std::size_t>(a)],
                                texts[static_cast<std::size_t>(b)]) < 0;
    });
    return order;
}

} // namespace

std::vector<int> collatedOrder(const QCollator& collator, int count,
                               const std::function<QString(int)>& textAt)
{
    const IcuCollator first(collator);
    if (first.isValid()) {
        // Each thread keys with a collator of its own: one ICU collator is not for two threads.
        std::unique_ptr<IcuCollator> second;
        if (count >= kParallelRows) {
            second = std::make_unique<IcuCollator>(collator);
            if (!second->isValid())
                second.reset();
        }
        bool ok = false;
        std::vector<int> order = orderByIcuKeys(first, second.get(), count, textAt, ok);
        if (ok)
            return order;
    }
    return orderByCompare(collator, count, textAt);
}

} // namespace journal
