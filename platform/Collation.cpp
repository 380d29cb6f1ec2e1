#include "platform/Collation.h"

#include <QCollator>
#include <QLocale>

#include <memory>

namespace platform {

namespace {

// One collator serves every comparison (a sorted insert makes many of them); it is
// made again only when the application's locale has changed since.
class CollatorCache final {
public:
    const QCollator& collator()
    {
        const QLocale current;
        if (!m_collator || current != m_locale) {
            m_locale = current;
            // The C locale has no alphabet of its own, and its byte order would put
            // "Ärzte" behind "Zug"; the language-neutral order keeps umlauts with
            // their letters.
            const QLocale collating =
                current.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : current;
            m_collator = std::make_unique<QCollator>(collating);
            m_collator->setCaseSensitivity(Qt::CaseInsensitive);
        }
        return *m_collator;
    }

private:
    QLocale m_locale;
    std::unique_ptr<QCollator> m_collator;
};

} // namespace

int Collation::compare(const QString& a, const QString& b)
{
    // An empty name stands first, even before a name of characters that the
    // collation ignores.
    if (a.isEmpty() || b.isEmpty())
        return int(!a.isEmpty()) - int(!b.isEmpty());
    static CollatorCache cache;
    const int result = cache.collator().compare(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

} // namespace platform
