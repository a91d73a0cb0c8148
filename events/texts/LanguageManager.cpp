#include "events/texts/LanguageManager.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "events/texts/FormatConversions.h"
#include "events/texts/TextTable.h"
#include "foundation/KConfigContainer.h"
#include "foundation/KLogger.h"
#include "foundation/LocalPath.h"
#include "foundation/ResultCode.h"

namespace {

// A host that claims a longer text than this is not believed.
constexpr int kMaxHostTextLength = 1 << 20;

// The rule of every text handed out: a text of n bytes is copied with its
// terminator when n is below the buffer's size (*length), which becomes n;
// otherwise nothing is copied, *length becomes n + 1 (the size needed, the
// terminator counted) and the answer is Result::BufferTooSmall.
int CopyOut(const std::string& text, char* buffer, int* length)
{
    const int needed = static_cast<int>(text.size());
    if (buffer != nullptr && needed < *length) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        *length = needed;
        return 0;
    }
    *length = needed + 1;
    return Result::BufferTooSmall;
}

using TextForm = LanguageManager::TextForm;

// The form a replacement text that is not of this one may be: the template
// and the sentence stand in for each other.
TextForm OtherForm(TextForm form) { return form == TextForm::Whole ? TextForm::Template : TextForm::Whole; }

// The built-in text of id in the form, or null.
const char* BuiltIn(int id, TextForm form)
{
    return form == TextForm::Whole ? TextTable::FindWhole(id) : TextTable::Find(id);
}

const char* BuiltInOrEmpty(int id, TextForm form)
{
    const char* text = BuiltIn(id, form);
    return text != nullptr ? text : "";
}

// What a replacement text is to the form of id's text: Fits, it may stand
// for it (any text as given; the template's or the sentence's directives);
// OtherForm, it is the other form; Unfit, it fits neither and is ignored.
enum class Replacement { Fits, OtherForm, Unfit };

Replacement Judge(std::string_view text, int id, TextForm form)
{
    if (form == TextForm::Given || SameFormatConversions(text, BuiltInOrEmpty(id, form)))
        return Replacement::Fits;
    return SameFormatConversions(text, BuiltInOrEmpty(id, OtherForm(form))) ? Replacement::OtherForm
                                                                            : Replacement::Unfit;
}

// Why a replacement of the judgement is not taken for the form: null when it
// is (Fits).
const char* WhyNotTaken(Replacement judged, TextForm form)
{
    switch (judged) {
    case Replacement::Fits:
        return nullptr;
    case Replacement::OtherForm:
        return form == TextForm::Template
                       ? "it has none of the built-in text's placeholders, whose values are known here"
                       : "the values of its placeholders are not known here";
    case Replacement::Unfit:
        break;
    }
    return "its placeholders differ from the built-in text";
}

// The log line of a replacement text not taken for one use of it.
void LogIgnored(bool fromHost, int id, const char* why)
{
    if (fromHost)
        KLogLevel(LogLevel::Normal, "Host text %d ignored: %s", id, why);
    else
        KLogLevel(LogLevel::Normal, "Language file text ID_%04d ignored: %s", id, why);
}

// The key of a text in the language file: "<language>.ID_0007".
std::string TextKey(const KString& languageName, int id)
{
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".ID_%04d", id);
    return languageName.ToAnsi() + suffix;
}

}  // namespace

LanguageManager::LanguageManager() : contents_(std::make_unique<KConfigContainer>()) {}

LanguageManager::~LanguageManager() = default;

void LanguageManager::SetGetTextCallback(GetTextEventCallback function, void* userData)
{
    getText_.Set(kGetTextSlot, reinterpret_cast<CallbackSlots::Function>(function), userData);
}

void LanguageManager::SwitchOff()
{
    fileInUse_ = false;
    languagePath_.Empty();
}

int LanguageManager::SetLanguage(const KString& languageName, const KString& file)
{
    {
        KScopedLock guard(languageLock_);
        languageName_ = languageName;
    }
    KString path;
    if (file.IsEmpty()) {
        KScopedLock guard(languageLock_);
        SwitchOff();
        return Result::InvalidPath;
    }
    if (file.Find(u'/') < 0) {
        // A bare file name is taken from the working directory.
        char directory[PATH_MAX];
        if (getcwd(directory, sizeof directory) == nullptr) {
            KLogLevel(LogLevel::Normal, "Language file: the working directory cannot be read (errno %d)", errno);
            KScopedLock guard(languageLock_);
            SwitchOff();
            return Result::GeneralError;
        }
        path = KString(directory);
        AddTrailingSlash(path);
        path += file;
    } else if (IsValidPath(file, false)) {
        path = file;
    } else {
        KScopedLock guard(languageLock_);
        SwitchOff();
        return Result::InvalidPath;
    }

    // Read into a fresh container, so that no text of an earlier file survives
    // and lookups are not held up by the file.
    auto contents = std::make_unique<KConfigContainer>();
    bool loaded = LoadConfigFile(*contents, path.ToAnsi());
    if (!loaded) {
        KLogger::Instance()->Log(LogLevel::Normal, "Language file could not be read: " + path);
        contents->Clear();
    }
    KScopedLock guard(languageLock_);
    contents_.swap(contents);
    if (!loaded) {
        SwitchOff();
        return Result::FileNotOpened;
    }
    languagePath_ = path;
    fileInUse_ = true;
    return 0;
}

void LanguageManager::GetLanguage(KString* languageName, KString* file)
{
    KScopedLock guard(languageLock_);
    if (languageName != nullptr) {
        *languageName = languageName_;
    }
    if (file != nullptr) {
        *file = languagePath_;
    }
}

void LanguageManager::ResetLanguage()
{
    getText_.Set(kGetTextSlot, nullptr, nullptr);
    KScopedLock guard(languageLock_);
    languageName_.Empty();
    SwitchOff();
}

int LanguageManager::AskHost(int id, char* buffer, int* length, TextForm form, const char** ignored)
{
    // A GetText callback that asks for a text itself gets the library's: the
    // host is asked once per thread, never inside its own answer.
    static thread_local bool asking = false;
    if (asking) {
        return Result::UnknownTextId;
    }
    CallbackSlots::Call call(getText_, kGetTextSlot);
    if (!call) {
        return Result::UnknownTextId;
    }
    struct Asking {
        Asking() { asking = true; }
        ~Asking() { asking = false; }
    } scope;
    const int size = *length;
    int result = call.Function<GetTextEventCallback>()(id, buffer, length, call.UserData());
    if (result != 0 || buffer == nullptr) {
        return result;
    }
    // The text must end inside the buffer and, but as given, ask for the
    // arguments of the built-in text of the form. An empty text is no text (a
    // host's table without the id), as an empty value of the language file
    // is: the library's own is used; so is it where the host's is the other
    // form.
    std::size_t used = size > 0 ? strnlen(buffer, static_cast<std::size_t>(size)) : 0;
    const char* flaw = nullptr;
    if (size <= 0 || used == static_cast<std::size_t>(size))
        flaw = "it does not end inside the buffer";
    else if (used == 0)
        flaw = "it is empty";
    else
        flaw = WhyNotTaken(Judge(std::string_view(buffer, used), id, form), form);
    if (flaw != nullptr) {
        *ignored = flaw;
        *length = size;
        return Result::UnknownTextId;
    }
    return result;
}

int LanguageManager::LookUpText(int id, char* buffer, int* length, TextForm form, const char** ignored)
{
    if (length == nullptr) {
        return Result::BadParameter;
    }
    const char* builtIn = BuiltIn(id, form);
    std::string text;
    bool replaced = false;
    {
        std::string value;
        bool found = false;
        {
            KScopedLock guard(languageLock_);
            found = fileInUse_ && contents_->GetValue(TextKey(languageName_, id), value);
        }
        if (found && !value.empty() && value != "#####") {
            text = KString::FromUtf8(value.c_str()).ToAnsi();
            const char* why = WhyNotTaken(Judge(text, id, form), form);
            replaced = why == nullptr;
            if (!replaced && ignored != nullptr)
                *ignored = why;
        }
    }
    if (!replaced) {
        if (builtIn == nullptr) {
            return Result::UnknownTextId;
        }
        text = builtIn;
    }
    return CopyOut(text, buffer, length);
}

int LanguageManager::GetText(int id, char* buffer, int* length)
{
    if (length == nullptr) {
        return Result::BadParameter;
    }
    const int size = *length;
    const char* ignored = nullptr;
    const int result = AskHost(id, buffer, length, TextForm::Given, &ignored);
    if (ignored != nullptr)
        LogIgnored(true, id, ignored);
    if (result == Result::UnknownTextId)
        return LookUpText(id, buffer, length, TextForm::Given);
    if (result != Result::BufferTooSmall)
        return result;
    // The size needed is stated by the library's rule, whether or not the
    // host's answer counted the terminator: the host's text is fetched in full.
    *length = size;
    std::string text;
    const bool fetched = FetchText(id, true, TextForm::Given, &text, &ignored);
    if (ignored != nullptr)
        LogIgnored(true, id, ignored);
    return fetched ? CopyOut(text, buffer, length) : LookUpText(id, buffer, length, TextForm::Given);
}

bool LanguageManager::FetchText(int id, bool fromHost, TextForm form, std::string* text, const char** ignored)
{
    *ignored = nullptr;
    auto ask = [&](char* buffer, int* length) {
        return fromHost ? AskHost(id, buffer, length, form, ignored) : LookUpText(id, buffer, length, form, ignored);
    };
    int needed = 0;
    int result = ask(nullptr, &needed);
    // A source whose text changes between the two questions gets a second try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (result == Result::UnknownTextId || needed < 0 || needed > kMaxHostTextLength) {
            return false;
        }
        std::vector<char> buffer(static_cast<std::size_t>(needed) + 2, '\0');
        int length = needed + 1;
        result = ask(buffer.data(), &length);
        if (result == 0) {
            text->assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
            return true;
        }
        if (result != Result::BufferTooSmall) {
            return false;
        }
        needed = length;
    }
    return false;
}

KString LanguageManager::TextOf(int id, TextForm form)
{
    // Each source's replacement passed over is told once for this use of
    // the text, however often the source was asked.
    std::string text;
    for (const bool fromHost : {true, false}) {
        const char* ignored = nullptr;
        const bool fetched = FetchText(id, fromHost, form, &text, &ignored);
        if (ignored != nullptr)
            LogIgnored(fromHost, id, ignored);
        if (fetched)
            return KString(text.c_str());
    }
    return KString();
}

KString LanguageManager::GetTextString(int id) { return TextOf(id, TextForm::Whole); }

KString LanguageManager::ResultText(int code, const KString& argument)
{
    KString text;
    std::vector<std::string> conversions;
    if (!argument.IsEmpty() && ParseFormatConversions(BuiltInOrEmpty(code, TextForm::Template), &conversions) &&
        conversions.size() == 1 && conversions.front() == "%hs") {
        const std::string local = argument.ToAnsi();
        text = FormatText(code, local.c_str());
    } else {
        text = GetTextString(code);
    }
    // An empty text tells success: a failure without a text of its own (an
    // unknown code, a replacement text that is only the argument) is told
    // as unknown.
    if (code != 0 && text.IsEmpty())
        text = GetTextString(Result::UnknownError) + KString::FromFormat(" (%d)", code);
    return text;
}

KString LanguageManager::FormatText(int id, ...)
{
    KString text = TextOf(id, TextForm::Template);
    std::string format = text.ToAnsi();
    // Every source hands out only texts whose conversions equal the built-in
    // text's, so the callers' arguments fit; checked again here because the
    // text becomes a printf format.
    if (!SameFormatConversions(format, BuiltInOrEmpty(id, TextForm::Template))) {
        return text;
    }
    format = ToNarrowFormat(format);
    va_list args;
    va_start(args, id);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    text.FormatV(format.c_str(), args);
#pragma GCC diagnostic pop
    va_end(args);
    return text;
}
