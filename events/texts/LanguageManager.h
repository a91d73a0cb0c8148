// LanguageManager: the text of every result code and message id.
//
// A text comes from the first source that knows the id: the host's GetText
// callback, then the language file loaded with SetLanguage, then the built-in
// English table. An id's text has three forms, which differ where the
// built-in text holds printf directives (TextTable):
// - given: the text as its source gives it, directives included; what
//   GetText answers a host (a host shows it, or fills its directives
//   itself). A replacement text (from the host or the file) is taken as it
//   is, since it is only copied out.
// - template: the text whose directives the library fills (FormatText,
//   ResultText with its value). A replacement becomes a printf format, so it
//   is taken only where it asks for the same printf arguments as the
//   built-in text.
// - whole: a sentence without directives, which the events, the log and the
//   dialogs show where no value is known (GetTextString, ResultText without
//   a value). A replacement without directives is that sentence.
// A replacement of the other form (the template's directives where a
// sentence is asked for, or the reverse) is passed over for the built-in
// text of the form asked for, as is one that fits neither; each use that
// passes one over says so in one log line. A file value of exactly
// "#####" or an empty one counts as missing, and so does an empty text from
// the host. Texts handed out are in the library's narrow form, UTF-8.
//
// Thread safety: lookups come from every thread. The language data is guarded
// by its own lock, never held while the host is called; the GetText
// registration lives in a CallbackSlots, so unregistering it waits for a call
// in flight on another thread.
#pragma once

#include <memory>

#include "events/sink/CallbackSlots.h"
#include "foundation/KMutex.h"
#include "foundation/KString.h"
#include "records/EventCallbacks.h"

class KConfigContainer;

class LanguageManager {
public:
    LanguageManager();
    ~LanguageManager();
    LanguageManager(const LanguageManager&) = delete;
    LanguageManager& operator=(const LanguageManager&) = delete;

    // Stores the host's GetText callback (null: none).
    void SetGetTextCallback(GetTextEventCallback function, void* userData);

    // Selects the section languageName of the language file file. 0 loaded;
    // Result::InvalidPath (7) file empty or not a valid path (the language
    // file is switched off); Result::GeneralError (4) the working directory
    // cannot be read; Result::FileNotOpened (16) the file cannot be read as a
    // language file: no regular file (a named pipe, a device, a folder, a file
    // of /proc), more than kMaxConfigFileSize bytes, or a line without '='.
    // Reading never waits on the file. The name is kept in every case; the
    // earlier file's texts are dropped on every call.
    int SetLanguage(const KString& languageName, const KString& file);
    void GetLanguage(KString* languageName, KString* file);

    enum class TextForm { Given, Template, Whole };

    // The text of id as its source gives it into buffer; a GetText callback
    // that asks for a text gets the library's own (the host is not asked again
    // inside its answer).
    // *length holds the buffer's size on entry and the text's length in bytes
    // (without the terminator) on return. 0 the text was copied with its
    // terminator; Result::BufferTooSmall (26) the buffer is null or too small
    // (the size needed, terminator included, is stored, also when the host's
    // callback answered 26); Result::UnknownTextId (25) no source knows the
    // id; Result::BadParameter (2) length is null; another code the host's
    // callback answered.
    int GetText(int id, char* buffer, int* length);
    // The same lookup without the host: the language file, then the table;
    // where the file's text is passed over for the form, *ignored (when not
    // null) says why.
    int LookUpText(int id, char* buffer, int* length, TextForm form = TextForm::Given, const char** ignored = nullptr);

    // The text of id whole, a sentence without directives where the built-in
    // text has some; empty when no source knows it.
    KString GetTextString(int id);
    // The text of id with its placeholders filled by printf from the arguments,
    // which must be those of the built-in text ("%hs" a narrow text, "%d" an
    // int, "%f" a double). The only way to fill a text's placeholders.
    KString FormatText(int id, ...);
    // The text of a result code as the library reports it (events, the log):
    // a text that asks for one narrow text ("%hs": a file name, a command, a
    // field) gets argument in its place; where no argument is known, and for
    // any other text, the text whole as GetTextString gives it, so no
    // placeholder is ever reported.
    // Never empty for a code other than 0 (an empty text tells success): a
    // code without a text is told as Result::UnknownError's text and the
    // code.
    KString ResultText(int code, const KString& argument = KString());

protected:
    // Clears the GetText registration, forgets the language name and file and
    // switches the language file off; the loaded texts stay, unused.
    void ResetLanguage();

private:
    // Asks the host for the form; Result::UnknownTextId (25) when none is
    // registered or its text cannot replace the built-in one: empty, not
    // ended inside the buffer, or (but for the given form) the other form's
    // directives or others (then *length is as it was on entry, and
    // *ignored says why).
    int AskHost(int id, char* buffer, int* length, TextForm form, const char** ignored);
    // The form of id's text from one source into an owned string; false when
    // that source does not know it. fromHost selects the host, else
    // LookUpText. *ignored: why that source's replacement was passed over,
    // else null.
    bool FetchText(int id, bool fromHost, TextForm form, std::string* text, const char** ignored);
    // The form of id's text from the first source that knows it; empty when
    // none does. Each replacement passed over on the way is logged once
    // ("Language file text ID_0140 ignored: ...", "Host text 140 ignored:
    // ...").
    KString TextOf(int id, TextForm form);
    void SwitchOff();  // under languageLock_

    enum { kGetTextSlot = 0 };
    CallbackSlots getText_{1};

    KMutex languageLock_;  // guards the members below
    std::unique_ptr<KConfigContainer> contents_;
    KString languageName_;
    KString languagePath_;
    bool fileInUse_ = false;
};
