#include "ListTextCodec.h"

#include "ListBox.h"
#include "SysUtils.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace storage {

void TextToList(TListBox* listBox, String text)
{
    {
        // One change for the view, not one per item: a million items cost
        // the screen nothing until it shows the rows it needs.
        const TStringsUpdate batch(*listBox->Items);
        listBox->Clear();
        if (!text.empty()) {
            // Room for every piece at once: the split allocates nothing per
            // item.
            const auto pieces = std::count(text.begin(), text.end(), ';') + 1;
            listBox->Items->Reserve(static_cast<int>(std::min<std::ptrdiff_t>(pieces, INT_MAX)), text.size());
            // The end of the text ends the last piece as a ";" would; no
            // copy of the text with one appended is needed.
            const char* piece = text.data();
            const char* const end = piece + text.size();
            for (;;) {
                const auto* separator = static_cast<const char*>(std::memchr(piece, ';', static_cast<std::size_t>(end - piece)));
                const char* const pieceEnd = separator != nullptr ? separator : end;
                listBox->Items->Add(TrimmedView(std::string_view(piece, static_cast<std::size_t>(pieceEnd - piece))));
                if (separator == nullptr)
                    break;
                piece = separator + 1;
            }
        }
    }
    if (listBox->Count() > 0 && listBox->ItemIndex() == -1)
        listBox->SetItemIndex(0);
}

String ListToText(TListBox* listBox)
{
    return listBox->Items->Joined(';');
}

} // namespace storage
