/*
 * Shared behaviour of resize methods: copying a method object, starting a run and registering
 * descriptors. A copy is built in layers: NewInstance makes the object, Clone adds the method
 * index, and CloneWithSettings adds copies of the values. Run settles whether the preview cache
 * applies before handing over to the method's own Process.
 */
#include "methods/resize_method.h"

#include "foundation/geometry.h"
#include "methods/method_job.h"
#include "methods/method_registry.h"

Filter::Filter() = default;

Filter::~Filter() = default;

float Filter::GetProgress()
{
    return GetPassProgress();
}

Filter* Filter::Clone() const
{
    Filter* clone = NewInstance();
    if (clone)
        clone->SetMethodIndex(m_methodIndex);
    return clone;
}

void Filter::AppendValueCopies(const mnMethodSettings& from, mnMethodSettings& to) const
{
    // Descriptors set the limit and the first missing value ends the loop, so copies stay in
    // descriptor order.
    const uint64_t count = GetSettingInfoCount();
    for (uint64_t i = 0; i < count; ++i) {
        const mnMethodSettingValue* value = from.GetSetting(static_cast<int64_t>(i));
        if (!value)
            break;
        mnMethodSettingValue* copy = new mnMethodSettingValue(*value);
        if (!to.AddSetting(copy)) {
            // The refused copy is still owned here; stopping keeps later values from taking its
            // position.
            delete copy;
            break;
        }
    }
}

void Filter::CopySettingsTo(mnMethodSettings& target) const
{
    AppendValueCopies(*this, target);
    target.SetMethodIndex(m_methodIndex);
}

Filter* Filter::CloneWithSettings() const
{
    Filter* clone = Clone();
    if (clone)
        CopySettingsTo(*clone);
    return clone;
}

void Filter::Run(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest, const IxaRect& destRect,
                 mnMethodJob& job)
{
    bool useCache = job.UsePreviewCache();
    // Stays 0 when the cache is out; Process must go by the flag, since a hash could also be 0.
    uint32_t key = 0;
    if (useCache) {
        // Without a document there is nothing a key could tell apart, and without the registry's cache
        // there is nowhere to keep a render, so the cache stays out.
        const mnPreviewKeySource* document = job.GetDocument();
        if (document && GetPreviewCache())
            key = document->GetPreviewCacheKey(sourceRect, destRect);
        else
            useCache = false;
    }
    Process(source, sourceRect, dest, destRect, job, useCache, key);
}

wxString Filter::GetCommandLineText() const
{
    return wxString::Format("-m %s -s \"%s\"", GetId(), GetSettingsText(false));
}

bool Filter::AddSettingInfo(const FilterSettingInfo* info)
{
    // Descriptors are listed per method index, not per object, so the index must be set first.
    PtrList* infos = GetMethodSettingInfos(m_methodIndex);
    return info && infos && infos->Add(const_cast<FilterSettingInfo*>(info));
}

bool Filter::AddSettingInfos(const FilterSettingInfo* table, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        // Entries added before a refusal stay in the list.
        if (!AddSettingInfo(table + i))
            return false;
    }
    return true;
}
