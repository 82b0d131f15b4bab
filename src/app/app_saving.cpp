// The export entry's save of the current image and the preparation of a batch run: the application
// turns the user's OK into the file name, format and folders the save jobs write to.
#include "app/veltra_app.h"

#include "app/batch_document.h"
#include "app/host_session.h"
#include "appframe/language.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "documents/resize_document.h"
#include "foundation/text_list.h"
#include "image/codec.h"
#include "image/codec_registry.h"
#include "ui/save_dialog.h"
#include "ui/save_options.h"

#include <wx/fileconf.h>
#include <wx/log.h>

#include <algorithm>
#include <memory>

namespace {

const char kNameChangedCountKey[] = "/SaveNameChangedCount";
constexpr int kNameChangedCountCap = 3;

// A user who keeps choosing names of their own stops being offered the "(resized)" name; one who keeps
// the proposal, or saves over the source, is offered it again.
void UpdateNameChangedCount(int counter, const wxFileName& chosen, const wxFileName& source)
{
    wxString marker = GetTranslation("%s (resized)");
    marker.Replace("%s", wxEmptyString);
    marker.Trim(true).Trim(false);

    int next = counter + 1;
    if (!marker.empty() && chosen.GetName().Contains(marker))
        next = counter - 1;
    else if (source.IsOk() && chosen.SameAs(source))
        next = counter + 2;

    if (next <= 0) {
        std::unique_ptr<wxFileConfig> settings(OpenAppConfig());
        if (settings)
            settings->DeleteEntry(kNameChangedCountKey);
    } else if (next != counter) {
        WriteAppInt(kNameChangedCountKey, std::min(next, kNameChangedCountCap));
    }
}

bool SameExtension(const wxString& a, const string& b)
{
    const wxString other = wxString::FromUTF8(b.c_str());
    if (a.length() != other.length())
        return false;
    for (size_t i = 0; i < a.length(); ++i) {
        wxUniChar x = a[i], y = other[i];
        if (x >= 'A' && x <= 'Z')
            x = wxUniChar(x.GetValue() + ('a' - 'A'));
        if (y >= 'A' && y <= 'Z')
            y = wxUniChar(y.GetValue() + ('a' - 'A'));
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

bool VeltraApp::SaveImageCondAskName()
{
    if (!m_batch || m_batch->GetCount() != 1)
        return true;
    FilterDoc* document = m_batch->GetOnlyDoc();
    if (!document)
        return true;
    const wxFileName sourceName = document->GetSourceName();

    int counter = 0;
    if (!ReadAppInt(kNameChangedCountKey, counter))
        counter = 0;
    wxFileName name(sourceName);
    if (counter <= 2)
        name.SetName(wxString::Format(GetTranslation("%s (resized)"), sourceName.GetName()));

    wxString format = m_outputFormat;
    const qm::BasicImageInfo info = document->GetSourceImage().GetImageInfo(false);
    if (!ShowSaveAsDialog(name, format))
        return false;
    if (!ShowSaveOptionsDialog(GetMainWindow(), format, false, &info))
        return false;

    // The host image names no file the user could save over.
    const wxFileName sourceFile = document->IsInputFromFile() ? wxFileName(document->GetFilename()) : wxFileName();
    UpdateNameChangedCount(counter, name, sourceFile);

    if (format != m_outputFormat) {
        m_outputFormat = format;
        WriteAppSetting(kSettingOutputFormat, format);
    }

    if (document->IsOutputTooLarge() && !EncoderAcceptsAnySize(format.utf8_str())) {
        wxString message = GetTranslation("The selected output format does not support large images.");
        const wxString advice = "For this resolution or file size we recommend using PNG or TIFF.";
        // Half a message in another language reads worse than the first sentence alone.
        if (GetCurrentLanguage() == 0 || GetTranslation(advice) != advice)
            message << "\n\n" << GetTranslation(advice);
        wxLogError("%s", message);
        return false;
    }
    return SaveSingleImage(name, format, false);
}

bool VeltraApp::StartBatch()
{
    if (!m_batch)
        return false;
    const wxString outputFolder = m_batch->m_outputFolder;
    const bool createSubfolders = m_batch->m_createSubfolders;
    const wxString outputFormat = m_batch->m_outputFormat;
    const bool automation = ::IsAutomationSession();
    if (automation)
        StopPreview();

    const FormatCodec* codec = FindCodecByExtension(outputFormat.utf8_str());
    const Strings extensions = codec ? GetExtensionList(codec) : Strings();

    for (uint64_t i = 0; i < m_batch->GetItemCount(); ++i) {
        FilterDoc* item = m_batch->GetItem(i);
        if (automation) {
            item->SetOutputFormat("plugin");
        } else {
            wxFileName folder = wxFileName::DirName(outputFolder);
            if (createSubfolders && item->GetRootFolder().IsOk()) {
                const wxArrayString below = item->GetPathRelativeToRoot().GetDirs();
                // A source beside or above its root would climb out of the output folder: it goes
                // into the output folder itself.
                if (below.Index("..") == wxNOT_FOUND) {
                    for (const wxString& part : below)
                        folder.AppendDir(part);
                }
            }
            // Made whether or not there are subfolders: a missing output folder would otherwise fail
            // every item with a message about the file rather than the folder.
            if (!CreateMissingFolders(folder)) {
                wxLogError(GetTranslation("Could not create folder '%s'."), folder.GetFullPath());
                return false;
            }
            item->SetOutputFolder(folder);
            item->SetOutputFormat(outputFormat);
        }
        item->SetCreateSubfolders(createSubfolders);
        wxFileName output = item->GetOutputFile();
        const wxString sourceExtension = item->GetSourceName().GetExt();
        bool keep = false;
        for (int64_t k = 0; k < extensions.Count() && !keep; ++k)
            keep = SameExtension(sourceExtension, extensions[k]);
        output.SetExt(keep ? sourceExtension : outputFormat);
        item->SetOutputFile(output);
        item->SetFileExistsAction(FileExistsUnique);
    }
    return SaveBatchWithProgress(GetMainWindow(), m_batch);
}
