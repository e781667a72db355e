/*
 * Copies the cepstral mean between a decoder's live normalisation and a process-wide map keyed by
 * acoustic model folder. resume() goes before an utterance and conclude() after it, so what one
 * decoder learned reaches the next one of the same folder. A mutex guards the map, which decoders
 * on different threads share.
 */
#include "listening/sphinx/cepstralmean.h"

#include <map>
#include <mutex>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>
#include <vector>

namespace sphinx {

namespace {

using Mean = std::vector<mfcc_t>;

std::mutex mutex;
std::map<QString, Mean>& learned()
{
    static std::map<QString, Mean> means; // by acoustic model folder
    return means;
}

cmn_t* normalisation(ps_decoder_t* decoder)
{
    feat_t* features = ps_get_feat(decoder);
    return features ? features->cmn_struct : nullptr;
}

Mean current(cmn_t* cmn)
{
    Mean mean(static_cast<std::size_t>(cmn->veclen));
    cmn_live_get(cmn, mean.data());
    return mean;
}

} // namespace

CepstralMean::CepstralMean(ps_decoder_t* decoder, QString acoustic)
    : m_decoder(decoder), m_acoustic(std::move(acoustic))
{
}

void CepstralMean::resume()
{
    cmn_t* cmn = normalisation(m_decoder);
    if (!cmn)
        return;
    std::lock_guard lock(mutex);
    // The first decoder of a folder stores its own mean, which gives conclude(false) something to
    // return to.
    const auto found = learned().find(m_acoustic);
    if (found == learned().end())
        learned().emplace(m_acoustic, current(cmn)); // the model's start value
    else if (found->second.size() == static_cast<std::size_t>(cmn->veclen))
        cmn_live_set(cmn, found->second.data());
}

void CepstralMean::conclude(bool heardWords)
{
    cmn_t* cmn = normalisation(m_decoder);
    if (!cmn)
        return;
    std::lock_guard lock(mutex);
    if (heardWords) {
        learned()[m_acoustic] = current(cmn);
        return;
    }
    // Putting the stored mean back undoes what the wordless utterance did to the live one.
    const auto found = learned().find(m_acoustic);
    if (found != learned().end() && found->second.size() == static_cast<std::size_t>(cmn->veclen))
        cmn_live_set(cmn, found->second.data());
}

} // namespace sphinx
