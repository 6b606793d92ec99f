#pragma once
// The about window's texts and the bundle information they come from. The texts are built once,
// when the window is first shown, and stay the same until the application restarts.
#include <optional>
#include <string>

// The string value of a key of the bundle's "Contents/Info.plist" (the first <string> after
// <key>cle</key>, entities &amp; &lt; &gt; &quot; &apos; decoded); nullopt when the file or the
// key is missing. UTF-8, as the file.
std::optional<std::string> InfoBundle_Lire(const std::string& plist, const std::string& cle);
std::optional<std::string> InfoBundle_Valeur(const char* cle);

// UTF-8 texts, ready for a window.
struct TextesAPropos {
  std::string nom;          // CFBundleName
  std::string version;      // "Version <short> (<build>)"
  std::string reference;    // "Référence : <BundleCommitSha>"
  std::string copyright;    // NSHumanReadableCopyright
  std::string titre;        // the approval statement
  std::string adresse_bal;  // "Adresse BAL FSE du PS :\n<mailbox or (Non paramétré)>"
  std::string dossier_maj;  // "Dossier de mise à jour :\n<update folder>"
};
const TextesAPropos& APropos_Textes();
// The texts built afresh (for tests).
TextesAPropos APropos_Construire();

// The main window's title: "ThelvaneOSX <short> (<build>)", followed by
// "    << POUR TESTS D'AGREMENT UNIQUEMENT >>" in approval-test mode. UTF-8.
std::string Fenetre_Titre();
