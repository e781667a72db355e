#include "session/discovery.h"

#include "base/text.h"

#include <algorithm>

namespace {

// Names compare code point by code point after canonical composition, case kept.
QList<uint> sortKey(const QString& name)
{
    return name.normalized(QString::NormalizationForm_C).toUcs4();
}

bool meeting(const QString& name)
{
    const QString lowered = text::lower(name);
    return lowered.contains(u"zoom") || lowered.contains(u"teams");
}

} // namespace

Offer offer(const QList<App>& applications, qint64 own)
{
    struct Candidate {
        QList<uint> key;
        App app;
    };
    QList<Candidate> candidates;
    for (App app : applications) {
        // A name is the application's own say: it reaches the picker and the window's texts on
        // one line, with no control that reorders them and no character that stalls them.
        app.name = text::line(app.name);
        if (app.pid != own && !app.name.isEmpty())
            candidates.append({sortKey(app.name), app});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         return std::lexicographical_compare(a.key.begin(), a.key.end(),
                                                             b.key.begin(), b.key.end());
                     });

    Offer result;
    result.apps.reserve(candidates.size());
    for (const Candidate& candidate : candidates)
        result.apps.append(candidate.app);

    const auto preselected = std::find_if(result.apps.cbegin(), result.apps.cend(),
                                          [](const App& app) { return meeting(app.name); });
    if (preselected != result.apps.cend())
        result.selected = preselected->pid;
    else if (!result.apps.isEmpty())
        result.selected = result.apps.first().pid;
    return result;
}
