/*
 * Stands in for a user interface where there is no screen: it answers dialogs, message boxes, file
 * and code panels and native tables from prepared replies, and records what was shown. Replies
 * come from environment variables read at construction or from the ajouter_ methods, and those for
 * dialogs, panels and tables wait in one queue per title. A showing method takes its reply, then
 * usually posts the outcome as a task, at once if a reply was prepared and after the dialog delay
 * if not. Nothing posted runs until servir_file_principale is called, so some thread must keep
 * serving it. The single mutex verrou_ guards the replies, the records and the task queue.
 */
#include "coquille_sans_ecran.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <algorithm>
#include <optional>
#include <sstream>

#include "chemins.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_web.h"
#include "profils.h"
#include "encodages.h"
#include "traces.h"

namespace thelvane::coquille {

// Turns a list such as "Oui, Non;1" into the answers yes, no, OK, in that order. Commas and
// semicolons become blanks first, so the stream's word splitting handles every separator alike.
std::deque<int32_t> lire_reponses(const std::string& texte) {
  std::string mots = texte;
  for (char& c : mots)
    if (c == ',' || c == ';') c = ' ';
  std::istringstream flux(mots);
  std::deque<int32_t> reponses;
  // An unknown word is skipped without holding a place, so the answers after it move up by one.
  for (std::string mot; flux >> mot;) {
    if (mot == "Oui" || mot == "oui" || mot == "O" || mot == "2") {
      reponses.push_back(kReponseOui);
    } else if (mot == "Non" || mot == "non" || mot == "N" || mot == "3") {
      reponses.push_back(kReponseNon);
    } else if (mot == "OK" || mot == "ok" || mot == "1") {
      reponses.push_back(kReponseOK);
    }
  }
  return reponses;
}

namespace {

// The responder's UTF-8 text in Windows-1252; a character without a Windows-1252 byte as '?'.
std::string vers_w1252(const std::string& utf8) { return Texte_Utf8VersW1252(utf8.c_str()); }

// Trims blanks, tabs and carriage returns, the last so that text with CRLF line ends gives the
// same title as text with LF. A text made only of these yields an empty string, which callers take
// as "nothing here".
std::string sans_blancs(const std::string& texte) {
  const std::size_t debut = texte.find_first_not_of(" \t\r");
  if (debut == std::string::npos) return {};
  const std::size_t fin = texte.find_last_not_of(" \t\r");
  return texte.substr(debut, fin - debut + 1);
}

}  // namespace

// Reads one answer per line, as the title followed by pieces separated by '|'.
// "Connexion|3=abc|OK" gives the title "Connexion", value "abc" for control 3 and button 1. Lines
// without a title are dropped, and several lines may carry the same title: the order of the list
// is the order in which they will be used.
std::vector<std::pair<std::string, ReponseDialogue>> lire_reponses_dialogues(
    const std::string& texte) {
  std::vector<std::pair<std::string, ReponseDialogue>> reponses;
  std::istringstream lignes(texte);
  for (std::string ligne; std::getline(lignes, ligne);) {
    std::vector<std::string> morceaux;
    std::istringstream flux(ligne);
    for (std::string m; std::getline(flux, m, '|');) morceaux.push_back(m);
    if (morceaux.empty() || sans_blancs(morceaux[0]).empty()) continue;
    ReponseDialogue reponse;
    // A line holding only a title means that button 1 is pressed.
    reponse.sorte = ReponseDialogue::Sorte::Bouton;
    reponse.bouton = 1;
    for (std::size_t i = 1; i < morceaux.size(); ++i) {
      const std::string& m = morceaux[i];
      // A piece with '=' is a control's value and is never read as a key or button word. Only the
      // first '=' splits, so "4=a=b" gives control 4 the text "a=b".
      if (const std::size_t egal = m.find('='); egal != std::string::npos) {
        const std::string controle = sans_blancs(m.substr(0, egal));
        char* fin = nullptr;
        const long id = std::strtol(controle.c_str(), &fin, 10);
        // The identifier must be a whole number: a piece such as "nom=x" or "3a=x" is ignored, and
        // the rest of the line still counts.
        if (controle.empty() || *fin != '\0') continue;
        // The value is not trimmed, unlike the identifier, so that blanks typed around a text are
        // kept.
        reponse.valeurs.emplace_back(static_cast<int32_t>(id), vers_w1252(m.substr(egal + 1)));
        continue;
      }
      // When several words name a button or key, the last one wins; an unknown word changes
      // nothing.
      const std::string mot = sans_blancs(m);
      if (mot == "OK" || mot == "1") {
        reponse.sorte = ReponseDialogue::Sorte::Bouton;
        reponse.bouton = 1;
      } else if (mot == "Annuler" || mot == "2") {
        reponse.sorte = ReponseDialogue::Sorte::Bouton;
        reponse.bouton = 2;
      } else if (mot == "Echap" || mot == "Escape") {
        reponse.sorte = ReponseDialogue::Sorte::Echap;
      } else if (mot == "Entree" || mot == "Return") {
        reponse.sorte = ReponseDialogue::Sorte::Entree;
      }
    }
    reponses.emplace_back(vers_w1252(sans_blancs(morceaux[0])), std::move(reponse));
  }
  return reponses;
}

namespace {

// The native actions of a responder text: (title in Windows-1252, actions as typed).
std::vector<std::pair<std::string, std::vector<std::string>>> lire_actions_natives(
    const std::string& texte) {
  // Same line layout as the dialog answers, but the pieces stay uninterpreted: jouer_action_native
  // reads each one when its turn comes. Only the title is converted to Windows-1252; the actions
  // keep their UTF-8.
  std::vector<std::pair<std::string, std::vector<std::string>>> reponses;
  std::istringstream lignes(texte);
  for (std::string ligne; std::getline(lignes, ligne);) {
    std::vector<std::string> morceaux;
    std::istringstream flux(ligne);
    for (std::string m; std::getline(flux, m, '|');) morceaux.push_back(sans_blancs(m));
    if (morceaux.empty() || morceaux[0].empty()) continue;
    // A title with no action still gives an entry, with an empty list: the table then opens and
    // waits out the delay before Escape.
    reponses.emplace_back(vers_w1252(morceaux[0]),
                          std::vector<std::string>(morceaux.begin() + 1, morceaux.end()));
  }
  return reponses;
}

}  // namespace

// Loads the prepared replies from the environment. A variable that is not set leaves its queue
// empty, and the defaults then apply.
CoquilleSansEcran::CoquilleSansEcran() {
  if (const char* texte = std::getenv("THELVANE_REPONSES")) reponses_ = lire_reponses(texte);
  if (const char* texte = std::getenv("THELVANE_DIALOGUES")) {
    // The same text is read twice, once as dialog answers and once as native table actions. Each
    // line therefore waits in both maps, and the kind of window that opens under its title decides
    // which reading is used.
    for (auto& [titre, reponse] : lire_reponses_dialogues(texte))
      reponses_dialogues_[titre].push_back(std::move(reponse));
    for (auto& [titre, actions] : lire_actions_natives(texte))
      actions_natives_[titre].push_back(std::move(actions));
  }
  if (const char* texte = std::getenv("THELVANE_DELAI_DIALOGUE")) {
    char* fin = nullptr;
    const double secondes = std::strtod(texte, &fin);
    // The delay is given in seconds and may have decimals: "1.5" becomes 1500 ms. Text that is not
    // a number, or a negative one, leaves the default in place.
    if (fin != texte && secondes >= 0)
      delai_dialogue_ = std::chrono::milliseconds(static_cast<int64_t>(secondes * 1000));
  }
}

namespace {

// A value as the form of the dialog page (ISO 8859-1 text shown in UTF-8) submits it: '+' for a
// blank, "%hh" for every byte of its UTF-8 text but letters, digits and "-_.*".
std::string encoder_formulaire(const std::string& w1252) {
  // For example, "a b/" followed by the byte 0xE9 comes out as "a+b%2F%C3%A9".
  std::string sortie;
  for (char c : w1252) {
    const auto o = static_cast<unsigned char>(c);
    std::string octets;
    // Two UTF-8 bytes are enough, since a code point below 0x100 needs no more: 0xE9 gives 0xC0 |
    // 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (o >= 0x80) {
      // The page is the application's ISO 8859-1 text in UTF-8: each byte is its code point.
      octets = {static_cast<char>(0xC0 | (o >> 6)), static_cast<char>(0x80 | (o & 0x3F))};
    } else {
      octets.assign(1, c);
    }
    // The escaping works on the UTF-8 bytes, not on the source character, so one accented letter
    // yields two "%hh" groups.
    for (char b : octets) {
      const auto u = static_cast<unsigned char>(b);
      if (std::isalnum(u) != 0 || b == '-' || b == '_' || b == '.' || b == '*') {
        sortie += b;
      } else if (b == ' ') {
        sortie += '+';
      } else {
        // Four bytes hold exactly '%', two hexadecimal digits and the closing zero; the unsigned
        // value keeps a high byte from being widened to more digits.
        char h[4];
        std::snprintf(h, sizeof h, "%%%02X", u);
        sortie += h;
      }
    }
  }
  return sortie;
}

// The folder of a file URL as the web view gives it back: every byte a URL path cannot hold
// as it is (a blank, '%', '?', '#', a byte past ASCII...) percent-encoded, so that the page's
// answer is told from its path.
std::string encoder_chemin(const std::string& chemin) {
  std::string sortie;
  for (char c : chemin) {
    const auto u = static_cast<unsigned char>(c);
    // '/' stays as it is, so the folder keeps its structure in the URL, whereas a form value has
    // it escaped. A blank becomes "%20" here, not '+', which is only a blank inside a query.
    if (std::isalnum(u) != 0 || std::strchr("-._~/!$&'()*+,;=:@", c) != nullptr) {
      sortie += c;
    } else {
      char h[4];
      std::snprintf(h, sizeof h, "%%%02X", u);
      sortie += h;
    }
  }
  return sortie;
}

// The spellings that count as a ticked box, whether typed in an answer or stored as the control's
// value. Anything else, the empty string included, is unticked.
bool coche(const std::string& t) {
  return t == "1" || t == "O" || t == "o" || t == "on" || t == "oui" || t == "Oui" ||
         t == "true";
}

}  // namespace

// Builds the URL that the dialog's page would submit, from the controls described in the page's
// parameter file and the typed values, which replace those shown. Returns nullopt when no page
// stands for this title; callers then pass the answer on in another way. If masques is given, it
// receives the identifiers of the password controls, which is why a caller may run this and ignore
// the URL.
std::optional<std::string> url_formulaire(const std::string& titre,
                                          const std::vector<std::pair<int32_t, std::string>>& valeurs,
                                          int32_t bouton, std::vector<int32_t>* masques) {
  char par[2048];
  Chemin_FichierInterface(kDialogPar, par, sizeof par);
  if (access(par, F_OK) != 0) return std::nullopt;
  // The file describes one dialog at a time, so a different title means that it belongs to another
  // dialog and must not be submitted for this one.
  if (Ini_LireCle("Dialogue", "Titre", "", par) != titre) return std::nullopt;
  char dossier[2048];
  Chemin_RepertoireInterface(dossier, sizeof dossier);
  std::string url = std::string("file://") + encoder_chemin(dossier) +
                    "/thelvanehide?flux=Dialog.par&section=Dialogue&Titre=" +
                    encoder_formulaire(titre);
  // Control sections are numbered from 1 without gaps: the first one lacking an Id ends the list,
  // and any section after a gap would not be seen.
  for (int n = 1;; ++n) {
    const std::string section = "Control_" + std::to_string(n);
    const std::string id = Ini_LireCle(section.c_str(), "Id", "", par);
    if (id.empty()) break;
    const std::string type = Ini_LireCle(section.c_str(), "Type_HTML", "", par);
    if (type == "password" && masques != nullptr) masques->push_back(std::atoi(id.c_str()));
    // What the page shows (a password control shows nothing), unless the answer types a value.
    std::string valeur =
        type == "password" ? "" : Ini_LireCle(section.c_str(), "Valeur", "", par, 8193);
    // A date field is recognised by its key handler, not by its type.
    const bool date =
        Ini_LireCle(section.c_str(), "onKeyup", "", par).find("dateadjust") != std::string::npos;
    // There is no early exit, so when an answer gives the same control twice, the last value is
    // the one submitted. A value for a control that the page does not have is ignored.
    for (const auto& [controle, texte] : valeurs) {
      if (std::to_string(controle) != id) continue;
      valeur = texte;
      // A date typed as AAAAMMJJ is shown by the page as JJ/MM/AAAA.
      if (date && valeur.size() == 8 &&
          valeur.find_first_not_of("0123456789") == std::string::npos)
        valeur = valeur.substr(6, 2) + "/" + valeur.substr(4, 2) + "/" + valeur.substr(0, 4);
    }
    if (type == "checkbox") {
      // An unchecked box is not submitted.
      if (!coche(valeur)) continue;
      // Whatever spelling ticked the box, the form submits "1".
      valeur = "1";
    }
    // "%2F" is an escaped '/', so the parameter's name reads "Control_1/Valeur", a section and a
    // key of the parameter file.
    url += "&" + section + "%2FValeur=" + encoder_formulaire(valeur);
    std::fill(valeur.begin(), valeur.end(), '\0');
  }
  // A form submits the button that was pressed, with its label as the value. Callers pass 0 for a
  // submission by Return, and no button then appears in the URL.
  if (bouton == 1 || bouton == 2) {
    const std::string b = "Bouton_" + std::to_string(bouton);
    url += "&" + b + "%2FValeur=" + encoder_formulaire(Ini_LireCle(b.c_str(), "Texte", "OK", par));
  }
  return url;
}

// Shows a dialog by taking the next reply prepared for its title and posting what the page would
// return. The number identifies this showing and travels with the answer to
// RetourDialogue_Repondre. Without a prepared reply, the default answer, Escape, is given once the
// delay has passed.
void CoquilleSansEcran::montrer_dialogue(uint64_t numero, const char* titre, int32_t largeur,
                                         int32_t hauteur) {
  const std::string t = titre == nullptr ? "" : titre;
  if (std::optional<DialogueWeb_Boite> boite = DialogueWeb_BoiteMontree()) {
    // A message box is answered at once, on the thread that shows it: boxes are shown where no
    // main queue is served (start-up, tests) and from the main queue itself.
    ReponseDialogue page;
    repondre_boite(t, boite->texte, boite->drapeaux, &page);
    RetourDialogue_Repondre(numero, page);
    return;
  }
  // Reply and delay are read under one lock, so both reflect the same state if fermer runs
  // meanwhile. Clearing the submitted values keeps those of an earlier dialog out of this one.
  std::optional<ReponseDialogue> reponse;
  std::chrono::milliseconds delai;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    reponse = prendre_reponse_dialogue(t);
    delai = delai_dialogue_;
    valeurs_soumises_.clear();
  }
  Trace_Analyse("Dialogue montre : %s (%d,%d)\n", t.c_str(), largeur, hauteur);
  std::printf("[Dialogue] %s\n", t.c_str());
  // From here on the answer exists in two forms: rendue is what goes back to the application,
  // montree is what the log and the record show.
  std::fflush(stdout);
  // The answer is what the page would return: the URL its form submits with the answer's values
  // over those shown (the page written in Dialog.par), "enter" for Return (the form is then
  // submitted), "escape". Without the dialog's page the values travel with the answer.
  const ReponseDialogue donnee = reponse.value_or(ReponseDialogue{});
  ReponseDialogue rendue = donnee;
  // What is shown of the answer: a password control's value as "****".
  ReponseDialogue montree = donnee;
  std::vector<int32_t> masques;
  if (donnee.sorte == ReponseDialogue::Sorte::Bouton) {
    if (std::optional<std::string> url =
            url_formulaire(t, donnee.valeurs, donnee.bouton, &masques)) {
      // The typed values are now inside the URL, so the answer starts afresh and does not carry
      // them a second time.
      rendue = ReponseDialogue{};
      rendue.sorte = ReponseDialogue::Sorte::Url;
      rendue.url = std::move(*url);
    }
  } else if (donnee.sorte == ReponseDialogue::Sorte::Entree) {
    // Return gives back only the key. The title and values are set aside for soumettre_dialogue,
    // which builds the URL when the form is submitted; this must be done before the answer is
    // posted, as the submission follows from it.
    std::lock_guard<std::mutex> garde(verrou_);
    titre_soumis_ = t;
    valeurs_soumises_ = donnee.valeurs;
    rendue.valeurs.clear();
    // Called only to collect the password controls; the URL itself is dropped.
    url_formulaire(t, {}, 0, &masques);
  }
  for (auto& [controle, valeur] : montree.valeurs)
    if (std::find(masques.begin(), masques.end(), controle) != masques.end()) valeur = "****";
  executer_sur_file_principale(
      [this, numero, t, montree, rendue] {
        // A refused answer leaves no trace: the dialog is recorded only when this task's answer is
        // the one that was taken.
        if (!RetourDialogue_Repondre(numero, rendue)) return;
        const std::string texte = ReponseDialogue_Texte(montree);
        {
          std::lock_guard<std::mutex> garde(verrou_);
          dialogues_montres_.emplace_back(t, texte);
        }
        std::printf("[Dialogue] %s => %s\n", t.c_str(), texte.c_str());
        std::fflush(stdout);
      },
      reponse.has_value() ? std::chrono::milliseconds{} : delai);
}

// Shows the document by naming its path on the output, then answers directly instead of posting a
// task, and records "escape" only if that answer was accepted.
void CoquilleSansEcran::montrer_document(uint64_t numero) {
  char chemin[2048];
  Chemin_FichierInterface("Document.pdf", chemin, sizeof chemin);
  const std::string c = chemin;
  Trace_Analyse("Document montre : %s\n", c.c_str());
  std::printf("[Document] %s\n", c.c_str());
  std::fflush(stdout);
  // Nobody looks at it: closed at once, whether or not a main thread serves the queue.
  if (!RetourDialogue_Repondre(numero, ReponseDialogue{})) return;
  std::lock_guard<std::mutex> garde(verrou_);
  dialogues_montres_.emplace_back("Document", "escape");
}

// Plays a file panel: the invitation text serves as the title under which a reply is looked up,
// and the path is the value given for control 0. The caller's function receives the URL, or an
// empty string when the panel is cancelled; it runs from the task queue, so contexte must stay
// valid until then.
void CoquilleSansEcran::choisir_fichier(const char* invite, const char*,
                                        void (*rendre)(const char* url, void* contexte),
                                        void* contexte) {
  const std::string t = invite == nullptr ? "" : invite;
  std::optional<ReponseDialogue> reponse;
  std::chrono::milliseconds delai;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    reponse = prendre_reponse_dialogue(t);
    delai = delai_dialogue_;
  }
  Trace_Analyse("Panneau fichier : %s\n", t.c_str());
  std::printf("[Fichier] %s\n", t.c_str());
  std::fflush(stdout);
  // The URL a panel gives: "file://" and the path's UTF-8, escaped as a file URI is ('/' and
  // the characters a path may hold as they are, others as "%hh").
  std::string url;
  // Only button 1 chooses a file. Return, Escape, another button or no reply at all leaves the URL
  // empty.
  if (reponse && reponse->sorte == ReponseDialogue::Sorte::Bouton && reponse->bouton == 1) {
    for (const auto& [controle, valeur] : reponse->valeurs) {
      if (controle != 0) continue;
      url = "file://";
      for (char c : valeur) {
        const auto o = static_cast<unsigned char>(c);
        if (std::isalnum(o) != 0 || std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr) {
          url += c;
          continue;
        }
        // The value is in Windows-1252, one byte per character, and is widened to UTF-8 as in
        // encoder_formulaire: 0xE9 gives "%C3%A9".
        const unsigned char octets[2] = {static_cast<unsigned char>(0xC0 | (o >> 6)),
                                         static_cast<unsigned char>(0x80 | (o & 0x3F))};
        // An ASCII character takes a single turn, starting at 1, and prints itself; a byte from
        // 0x80 up takes two turns, one for each UTF-8 byte.
        for (int i = o >= 0x80 ? 0 : 1; i < 2; ++i) {
          char h[4];
          std::snprintf(h, sizeof h, "%%%02X", o >= 0x80 ? octets[i] : o);
          url += h;
        }
      }
    }
  }
  executer_sur_file_principale(
      [this, t, url, rendre, contexte] {
        // The caller's function runs before the lock is taken, so it may call back into this
        // object.
        rendre(url.c_str(), contexte);
        std::lock_guard<std::mutex> garde(verrou_);
        dialogues_montres_.emplace_back(t, url.empty() ? "escape" : url);
      },
      reponse.has_value() ? std::chrono::milliseconds{} : delai);
}

// Second half of an answer by Return: montrer_dialogue has left the title and values, and this
// sends the form they make.
void CoquilleSansEcran::soumettre_dialogue(uint64_t numero) {
  std::string titre;
  std::vector<std::pair<int32_t, std::string>> valeurs;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    titre = titre_soumis_;
    // The swap empties the stored values, so a second submission would send only what the page
    // shows.
    valeurs.swap(valeurs_soumises_);
  }
  ReponseDialogue rendue;
  rendue.sorte = ReponseDialogue::Sorte::Entree;
  // Button 0, because the form is sent by the key and not by a click.
  if (std::optional<std::string> url = url_formulaire(titre, valeurs, 0)) {
    rendue.sorte = ReponseDialogue::Sorte::Url;
    rendue.url = std::move(*url);
  } else {
    // No page: the values go with the answer, as a button's would.
    rendue.valeurs = std::move(valeurs);
    // The values are applied to the controls here, before the answer is posted, and the answer
    // then goes without them.
    for (const auto& [controle, valeur] : rendue.valeurs)
      Dlg_AppliquerValeur(controle, valeur.c_str());
    rendue.valeurs.clear();
  }
  executer_sur_file_principale([numero, rendue] { RetourDialogue_Repondre(numero, rendue); });
}

// Plays the code panel with the reply prepared under its fixed title. Control 0 of the reply is
// the typed code; it is kept in texte_panneau_code_ until retirer_panneau_code collects it.
void CoquilleSansEcran::montrer_panneau_code(const RappelsPanneauCode& rappels) {
  std::optional<ReponseDialogue> reponse;
  std::chrono::milliseconds delai;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    reponse = prendre_reponse_dialogue(kTitrePanneauCode);
    delai = delai_dialogue_;
    texte_panneau_code_.clear();
  }
  // The code itself is never logged: the answer shows its keys only.
  Trace_Analyse("Panneau montre : %s\n", kTitrePanneauCode);
  std::printf("[Panneau] %s\n", kTitrePanneauCode);
  std::fflush(stdout);
  const ReponseDialogue donnee = reponse.value_or(ReponseDialogue{});
  executer_sur_file_principale(
      [this, rappels, donnee, delai] {
        std::string touche;
        {
          // The code is stored before any callback runs, since a callback may ask for the panel's
          // removal and with it the text. The lock is released first because the callbacks can
          // come back into this object.
          std::lock_guard<std::mutex> garde(verrou_);
          for (const auto& [controle, valeur] : donnee.valeurs)
            if (controle == 0) texte_panneau_code_ = valeur;
        }
        switch (donnee.sorte) {
          case ReponseDialogue::Sorte::Entree:
            touche = "enter";
            if (rappels.entree != nullptr) rappels.entree();
            break;
          case ReponseDialogue::Sorte::Bouton:
            touche = "bouton=" + std::to_string(donnee.bouton);
            if (rappels.bouton != nullptr) rappels.bouton(donnee.bouton);
            // A click that does not validate leaves the panel up: Escape closes it in time.
            if (donnee.bouton != 1 && rappels.echap != nullptr)
              executer_sur_file_principale(rappels.echap, delai);
            break;
          // The panel has no page, so a URL has no meaning here and closes it as Escape does.
          case ReponseDialogue::Sorte::Echap:
          case ReponseDialogue::Sorte::Url:
            touche = "escape";
            if (rappels.echap != nullptr) rappels.echap();
            break;
        }
        {
          std::lock_guard<std::mutex> garde(verrou_);
          dialogues_montres_.emplace_back(kTitrePanneauCode, touche);
        }
        std::printf("[Panneau] %s => %s\n", kTitrePanneauCode, touche.c_str());
        std::fflush(stdout);
      },
      reponse.has_value() ? std::chrono::milliseconds{} : delai);
}

// Hands the typed code to the caller's function from the task queue. The pointer is good only
// during that call, so the function must copy what it wants to keep.
void CoquilleSansEcran::retirer_panneau_code(void (*rendre)(const char* texte)) {
  executer_sur_file_principale([this, rendre] {
    std::string texte;
    {
      std::lock_guard<std::mutex> garde(verrou_);
      // Taking the text out by swap leaves the stored field empty and lets the function run
      // without the lock.
      texte.swap(texte_panneau_code_);
    }
    if (rendre != nullptr) rendre(texte.c_str());
    // The typed code does not outlive the panel.
    for (char& c : texte) c = '\0';
  });
}

// Records a new native table, then plays the actions prepared for its title. The last element of
// tables_natives_ is the current table, and table_ouverte_ tells whether it is still up.
void CoquilleSansEcran::montrer_table_native(const DescriptionTableNative& description) {
  // A copy, because the placing step computes the frames inside the description. The fixed 800 by
  // 600 area stands for the window, so the recorded frames do not depend on any display.
  DescriptionTableNative d = description;
  TableNative_Placer(d, 800, 600);
  TableNative vue;
  vue.titre = d.titre;
  vue.tag_table = d.tag_table;
  vue.cadre = d.cadre;
  vue.cadre_titre = d.cadre_titre;
  vue.cadre_defilement = d.cadre_defilement;
  vue.hauteur_table = d.hauteur_table;
  for (const ColonneNative& c : d.colonnes)
    if (c.visible) vue.colonnes.push_back(c.identifiant);
  for (std::size_t i = 0; i < d.controles.size(); ++i) {
    // Control identifiers start at 3: the first control of the description is 3, the second 4.
    // texte_controle_natif writes to the same map, so its index must follow the same numbering.
    vue.controles[static_cast<int32_t>(i) + 3] = d.controles[i].texte;
    vue.cadres_controles.push_back(d.controles[i].cadre);
  }
  std::optional<std::vector<std::string>> actions;
  std::chrono::milliseconds delai;
  uint64_t numero;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    tables_natives_.push_back(std::move(vue));
    // The new number makes tasks left over from an earlier table recognise that they are out of
    // date. The alert's code and button are reset too, so nothing typed for that table reaches
    // this one.
    numero = ++numero_table_;
    table_ouverte_ = true;
    code_alerte_.clear();
    bouton_alerte_ = 1;
    delai = delai_dialogue_;
    if (auto it = actions_natives_.find(d.titre);
        !ferme_ && it != actions_natives_.end() && !it->second.empty()) {
      actions = std::move(it->second.front());
      it->second.pop_front();
    }
  }
  Trace_Analyse("Table native montree : %s\n", d.titre.c_str());
  std::printf("[TableNative] %s\n", d.titre.c_str());
  std::fflush(stdout);
  // Queued ahead of the first action, so the rows are read once as they stand before any key is
  // played.
  executer_sur_file_principale([this] { releve_table_native(); });
  if (actions) {
    executer_sur_file_principale(
        [this, numero, a = std::move(*actions)] { jouer_action_native(numero, a, 0); });
  } else {
    // With no actions this only posts the Escape that ends the table after the delay.
    jouer_action_native(numero, {}, 0);
  }
}

// Each action runs as its own task, the next one queued behind whatever it queued (an alert's
// answer comes before the next key).
void CoquilleSansEcran::jouer_action_native(uint64_t numero, std::vector<std::string> actions,
                                            std::size_t i) {
  // Plays action i, then posts itself for i + 1. An action is a word with an optional value, as in
  // "ligne=4", "7=texte" or "Entree". The chain stops by itself as soon as the table has been
  // closed or replaced.
  std::string titre;
  int32_t tag_table = 1;
  std::chrono::milliseconds delai;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    if (numero != numero_table_ || !table_ouverte_) return;
    titre = tables_natives_.back().titre;
    tag_table = tables_natives_.back().tag_table;
    delai = delai_dialogue_;
  }
  if (i >= actions.size()) {
    // Left open: Escape once the time limit has passed.
    executer_sur_file_principale(
        [this, numero] {
          std::lock_guard<std::mutex> garde(verrou_);
          if (numero == numero_table_ && table_ouverte_) TableNative_Echap();
        },
        delai);
    return;
  }
  const std::string& action = actions[i];
  // The split is at the first '=', so a value may contain others. Without '=' the value is empty
  // and n is 0.
  const std::size_t egal = action.find('=');
  const std::string cle = action.substr(0, egal);
  const std::string valeur = egal == std::string::npos ? "" : action.substr(egal + 1);
  const int32_t n = std::atoi(valeur.c_str());
  std::string montree = action;
  const RappelsTableNative& crochets = TableNative_Rappels();
  // A double click first selects its row, as a real one would, and then reports the table's tag;
  // "ligne=4" stops after the selection.
  if (cle == "ligne" || cle == "double") {
    if (auto f = Pont_SelectionChangee.load()) f(n);
    if (cle == "double")
      if (auto f = Pont_DoubleClicBouton.load()) f(tag_table);
  } else if (cle == "Entree") {
    if (crochets.entree != nullptr) crochets.entree();
  } else if (cle == "Echap") {
    TableNative_Echap();
  } else if (cle == "OK" || cle == "bouton") {
    if (auto f = Pont_ActionBouton.load()) f(cle == "OK" ? 1 : n);
  } else if (cle == "bouton_ligne") {
    // A row's own button (a history's delete button) carries the negated row as its tag.
    if (auto f = Pont_DoubleClicBouton.load()) f(-n);
  } else if (cle == "alerte") {
    // Only sets the button that the next alert will receive, so this action must come before the
    // one that opens the alert. A value of 0 leaves that alert unanswered.
    std::lock_guard<std::mutex> garde(verrou_);
    bouton_alerte_ = n;
  } else if (cle == "F1" || cle == "F11" || cle == "F12") {
    // What follows a function key is a code, so the log and the record show only "F11=****".
    if (egal != std::string::npos) montree = cle + "=****";
    {
      // The code is stored before the key's command runs, because that command may open the alert
      // that takes it.
      std::lock_guard<std::mutex> garde(verrou_);
      code_alerte_ = valeur;
    }
    const uint16_t touche = cle == "F1" ? kToucheF1 : cle == "F11" ? kToucheF11 : kToucheF12;
    if (crochets.commande_fonction != nullptr) crochets.commande_fonction(touche);
  } else if (!cle.empty() && cle.find_first_not_of("-0123456789") == std::string::npos &&
             egal != std::string::npos) {
    if (auto f = Pont_TexteChange.load())
      f(std::atoi(cle.c_str()), valeur.c_str(), static_cast<int32_t>(Utf8_Longueur(valeur.c_str())));
  }
  {
    // Recorded after the action has had its effect, and even if its word is unknown, so the record
    // follows the prepared list step by step.
    std::lock_guard<std::mutex> garde(verrou_);
    dialogues_montres_.emplace_back(titre, montree);
  }
  Trace_Analyse("Table native : %s => %s\n", titre.c_str(), montree.c_str());
  std::printf("[TableNative] %s => %s\n", titre.c_str(), montree.c_str());
  std::fflush(stdout);
  executer_sur_file_principale(
      [this, numero, actions, i] { jouer_action_native(numero, actions, i + 1); });
}

// Reads the table's content through the application's callbacks and stores it in the current
// record. The lock is held to copy the columns and again to store the result, but not in between,
// since the callbacks are the application's code and may call this object.
void CoquilleSansEcran::releve_table_native() {
  std::vector<std::string> colonnes;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    if (!table_ouverte_) return;
    colonnes = tables_natives_.back().colonnes;
  }
  // What the table would draw: the cell views, else the default text cells.
  std::vector<std::vector<std::string>> lignes;
  std::vector<std::string> alignements;
  // Each callback is loaded once, so the whole reading uses the same functions even if they are
  // replaced meanwhile. Without a row count the table is read as empty.
  const auto nombre = Pont_NombreLignes.load();
  const int32_t n = nombre == nullptr ? 0 : nombre();
  const auto vue = Pont_VueCellule.load();
  const auto texte = Pont_TexteCellule.load();
  for (int32_t r = 0; r < n; ++r) {
    std::vector<std::string> ligne;
    std::string alignement;
    for (const std::string& c : colonnes) {
      CelluleNative cellule;
      const bool decrite = vue != nullptr && vue(c.c_str(), r, &cellule);
      // One letter per visible column: 'c' for centred or a button, 'd' for right, 'g' for left. A
      // row with a left text, a right-aligned number and a button gives "gdc".
      alignement += cellule.centree || cellule.sorte == CelluleNative::Sorte::Bouton ? 'c'
                    : cellule.a_droite                                             ? 'd'
                                                                                   : 'g';
      if (decrite) {
        switch (cellule.sorte) {
          case CelluleNative::Sorte::Texte: ligne.push_back(cellule.texte); break;
          case CelluleNative::Sorte::Image: ligne.push_back(cellule.image); break;
          // The brackets tell a button from a plain text cell in the recorded row.
          case CelluleNative::Sorte::Bouton: ligne.push_back("[" + cellule.texte + "]"); break;
          case CelluleNative::Sorte::Aucune: ligne.emplace_back(); break;
        }
      } else {
        const char* t = texte == nullptr ? nullptr : texte(c.c_str(), r);
        ligne.emplace_back(t == nullptr ? "" : t);
      }
    }
    lignes.push_back(std::move(ligne));
    alignements.push_back(std::move(alignement));
  }
  std::lock_guard<std::mutex> garde(verrou_);
  // The table may have been closed during the reading; its record then keeps the last rows it had.
  if (!table_ouverte_) return;
  tables_natives_.back().lignes = std::move(lignes);
  tables_natives_.back().alignements = std::move(alignements);
  // Counts the completed readings, the first included, so a reload can be seen even if the rows
  // did not change.
  ++tables_natives_.back().rechargements;
}

// The reading is done on the calling thread, not posted, so the record is up to date on return.
void CoquilleSansEcran::recharger_table_native() { releve_table_native(); }

void CoquilleSansEcran::texte_controle_natif(int32_t index, const std::string& texte) {
  std::lock_guard<std::mutex> garde(verrou_);
  if (table_ouverte_) tables_natives_.back().controles[index] = texte;
}

// The record keeps no selection; the "ligne" and "double" actions report theirs to the application
// directly.
void CoquilleSansEcran::selectionner_ligne_native(int32_t) {}

// Answers a native alert with the button and code set by earlier actions. An alert without an open
// table is ignored.
void CoquilleSansEcran::montrer_alerte_native(const AlerteNative& alerte) {
  uint64_t numero;
  std::string code;
  int32_t bouton;
  std::string titre;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    if (!table_ouverte_) return;
    numero = numero_table_;
    // Code and button serve for one alert: both are taken here and the button goes back to 1, so a
    // following alert is confirmed unless another action says otherwise.
    code.swap(code_alerte_);
    bouton = bouton_alerte_;
    bouton_alerte_ = 1;
    titre = tables_natives_.back().titre;
    tables_natives_.back().alertes.emplace_back(alerte.message, alerte.informatif);
  }
  Trace_Analyse("Alerte native (%s) : %s %s\n", titre.c_str(), alerte.message.c_str(),
                alerte.informatif.c_str());
  std::printf("[AlerteNative] %s : %s %s\n", titre.c_str(), alerte.message.c_str(),
              alerte.informatif.c_str());
  std::fflush(stdout);
  // Only an alert with a code field receives the code; for another it is dropped, not kept for
  // later.
  if (!alerte.code_masque) code.clear();
  if (bouton == 0) {
    // Left open: it goes with the window.
    std::fill(code.begin(), code.end(), '\0');
    return;
  }
  // The sheet ends once the key that opened it has been handled, as a sheet does.
  executer_sur_file_principale([this, numero, code, bouton, rendre = alerte.rendre]() mutable {
    // Checked again when the task runs: if the table has been closed or replaced since, its
    // function is not called. The function itself runs without the lock, as it may show another
    // alert.
    bool ouverte;
    {
      std::lock_guard<std::mutex> garde(verrou_);
      ouverte = numero == numero_table_ && table_ouverte_;
    }
    if (ouverte && rendre != nullptr) rendre(bouton, code.c_str());
    std::fill(code.begin(), code.end(), '\0');
  });
  std::fill(code.begin(), code.end(), '\0');
}

// Closes the table from the queue, behind the tasks already due. Once table_ouverte_ is false,
// remaining actions and alert answers for it do nothing; the record stays in the list, marked as
// removed.
void CoquilleSansEcran::retirer_table_native() {
  executer_sur_file_principale([this] {
    TableNative_Terminer();
    std::lock_guard<std::mutex> garde(verrou_);
    if (!table_ouverte_) return;
    table_ouverte_ = false;
    tables_natives_.back().retiree = true;
  });
}

// Returns a copy, so the caller can read it while the main queue goes on changing the records.
std::vector<CoquilleSansEcran::TableNative> CoquilleSansEcran::tables_natives() const {
  std::lock_guard<std::mutex> garde(verrou_);
  return tables_natives_;
}

// Adds one list of actions, used by one showing of the table; a second showing takes the next
// list. The title is stored as given, without the conversion applied to the environment's text, so
// it must match the table's title byte for byte.
void CoquilleSansEcran::ajouter_actions_natives(const std::string& titre,
                                                std::vector<std::string> actions) {
  std::lock_guard<std::mutex> garde(verrou_);
  actions_natives_[titre].push_back(std::move(actions));
}

// Goes behind the answers already waiting for this title, those from the environment included. The
// title must be in the encoding in which the dialog is shown.
void CoquilleSansEcran::ajouter_reponse_dialogue(const std::string& titre,
                                                 ReponseDialogue reponse) {
  std::lock_guard<std::mutex> garde(verrou_);
  reponses_dialogues_[titre].push_back(std::move(reponse));
}

void CoquilleSansEcran::definir_delai_dialogue(std::chrono::milliseconds delai) {
  std::lock_guard<std::mutex> garde(verrou_);
  // After fermer the delay stays at zero, so nothing can make the closing wait again.
  if (!ferme_) delai_dialogue_ = delai;
}

// Ends all waiting: pending tasks become due, later ones are posted without delay, and prepared
// replies are no longer used, so each dialog opened from now on gets its default answer. The tasks
// are not dropped, because callers may be waiting for the answers they carry.
void CoquilleSansEcran::fermer() {
  std::function<void()> reveil;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    ferme_ = true;
    delai_dialogue_ = std::chrono::milliseconds{};
    const auto maintenant = std::chrono::steady_clock::now();
    // The minimum leaves tasks that were already due with their earlier time.
    for (Tache& t : file_principale_) t.echeance = std::min(t.echeance, maintenant);
    reveil = reveil_;
  }
  // Called on a copy and without the lock, so that the wake-up function may use this object.
  if (reveil) reveil();
}

// Posts a task for the main queue, due after the delay, from any thread. The wake-up comes after
// the task is in the queue, so a server that wakes finds it there.
void CoquilleSansEcran::executer_sur_file_principale(std::function<void()> tache,
                                                     std::chrono::milliseconds delai) {
  std::function<void()> reveil;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    file_principale_.push_back(Tache{
        std::chrono::steady_clock::now() + (ferme_ ? std::chrono::milliseconds{} : delai),
        std::move(tache)});
    reveil = reveil_;
  }
  if (reveil) reveil();
}

void CoquilleSansEcran::definir_reveil(std::function<void()> reveil) {
  std::lock_guard<std::mutex> garde(verrou_);
  reveil_ = std::move(reveil);
}

// Runs the tasks that are due until none is left, then returns how many milliseconds remain before
// the next one, or -1 if the queue is empty. Tasks run on the calling thread.
int CoquilleSansEcran::servir_file_principale() {
  for (;;) {
    std::function<void()> tache;
    std::chrono::steady_clock::time_point prochaine = std::chrono::steady_clock::time_point::max();
    {
      std::lock_guard<std::mutex> garde(verrou_);
      const auto maintenant = std::chrono::steady_clock::now();
      // The search starts from the front each time and takes the first due task, so due tasks run
      // in the order they were posted, not by due time. If A is due in 500 ms and B now, B runs
      // and the result is about 500.
      for (auto it = file_principale_.begin(); it != file_principale_.end(); ++it) {
        if (it->echeance <= maintenant) {
          tache = std::move(it->fonction);
          file_principale_.erase(it);
          break;
        }
        prochaine = std::min(prochaine, it->echeance);
      }
      if (!tache) {
        if (file_principale_.empty()) return -1;
        // Rounded up: with 0.3 ms left the result is 1. Rounding down would give 0 and make the
        // caller come back at once, again and again, until the task is due.
        const auto reste = std::chrono::ceil<std::chrono::milliseconds>(prochaine - maintenant);
        return static_cast<int>(std::max<int64_t>(reste.count(), 0));
      }
    }
    tache();  // outside the lock: a task may hand further tasks
  }
}

// Takes the next reply for the title, each serving once. The caller must already hold verrou_,
// which is not taken here.
std::optional<ReponseDialogue> CoquilleSansEcran::prendre_reponse_dialogue(const std::string& titre) {
  if (ferme_) return std::nullopt;
  auto it = reponses_dialogues_.find(titre);
  if (it == reponses_dialogues_.end() || it->second.empty()) return std::nullopt;
  ReponseDialogue reponse = std::move(it->second.front());
  it->second.pop_front();
  return reponse;
}

// Gives the next answer of the common list or, when it is empty, the box's default button: OK for
// a plain box; for a question, No if the second button is the default, otherwise Yes. Must be
// called with verrou_ held.
int32_t CoquilleSansEcran::prochaine_reponse(int32_t drapeaux) {
  if (!reponses_.empty()) {
    const int32_t reponse = reponses_.front();
    reponses_.pop_front();
    return reponse;
  }
  if ((drapeaux & kBoiteOuiNon) == 0) return kReponseOK;
  return (drapeaux & kBoiteSecondBouton) != 0 ? kReponseNon : kReponseOui;
}

// Shows a message box and returns its answer. Zero from Dlg_BoiteMessage means that the box could
// not run there, as no real answer has that value.
int32_t CoquilleSansEcran::boite_message(int64_t, const char* texte, const char* titre,
                                         int32_t drapeaux) {
  // The box runs on the dialog model; the showing below answers it at once.
  if (const int32_t reponse = Dlg_BoiteMessage(texte, titre, drapeaux); reponse != 0)
    return reponse;
  // Another thread's dialog holds the model: answered here, in the same order.
  return repondre_boite(titre == nullptr ? "" : titre, texte == nullptr ? "" : texte, drapeaux,
                        nullptr);
}

// Chooses, records and logs the answer to a message box. With page given, the box runs on the
// dialog model and *page receives what its page would return; with a null page only the common
// list of answers is used and the return value is all there is.
int32_t CoquilleSansEcran::repondre_boite(const std::string& t, const std::string& m,
                                          int32_t drapeaux, ReponseDialogue* page) {
  int32_t reponse;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    // An answer given for the box's title comes first, then the boxes' answers in order.
    std::optional<ReponseDialogue> donnee =
        page != nullptr ? prendre_reponse_dialogue(t) : std::nullopt;
    // Button 1 confirms. Return presses the default button, so it confirms only if that is not the
    // second one. Anything else counts as No: Return on a question whose default is the second
    // button gives kReponseNon.
    if (donnee) {
      const bool confirme =
          donnee->sorte == ReponseDialogue::Sorte::Bouton ? donnee->bouton == 1
          : donnee->sorte == ReponseDialogue::Sorte::Entree ? (drapeaux & kBoiteSecondBouton) == 0
                                                            : false;
      reponse = !confirme ? kReponseNon : (drapeaux & kBoiteOuiNon) != 0 ? kReponseOui : kReponseOK;
    } else {
      reponse = prochaine_reponse(drapeaux);
    }
    dialogues_.push_back(Dialogue{t, m, drapeaux, reponse, {}});
  }
  if (page != nullptr) {
    char par[2048];
    Chemin_FichierInterface(kDialogPar, par, sizeof par);
    // The first button's label is read from the page's file for the record, so that the text
    // really offered can be checked.
    const std::string bouton_1 = Ini_LireCle("Bouton_1", "Texte", "", par);
    {
      std::lock_guard<std::mutex> garde(verrou_);
      dialogues_.back().bouton_1 = bouton_1;
    }
    // What the box's page returns: its first button pressed, or Escape.
    *page = ReponseDialogue{};
    // Every answer but No is the first button for the page, whichever answer it was.
    if (reponse != kReponseNon) {
      page->sorte = ReponseDialogue::Sorte::Bouton;
      page->bouton = 1;
      if (std::optional<std::string> url = url_formulaire(t, {}, 1)) {
        page->sorte = ReponseDialogue::Sorte::Url;
        page->url = std::move(*url);
      }
      // The box's own answer follows its buttons: "Oui" for a question, "OK" otherwise.
      reponse = (drapeaux & kBoiteOuiNon) != 0 ? kReponseOui : kReponseOK;
      std::lock_guard<std::mutex> garde(verrou_);
      dialogues_.back().reponse = reponse;
    }
  }
  Trace_Analyse("BoiteMessage (%s) : %s => %d\n", t.c_str(), m.c_str(), reponse);
  std::printf("[BoiteMessage] %s : %s => %d\n", t.c_str(), m.c_str(), reponse);
  std::fflush(stdout);
  return reponse;
}

// A notice that expects no reply: it uses up no prepared answer and is recorded with 0 as its
// answer.
void CoquilleSansEcran::alerte(const char* texte, const char* titre, int32_t drapeaux) {
  const std::string t = titre == nullptr ? "" : titre;
  const std::string m = texte == nullptr ? "" : texte;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    dialogues_.push_back(Dialogue{t, m, drapeaux, 0, {}});
  }
  std::printf("[Alerte] %s : %s\n", t.c_str(), m.c_str());
  std::fflush(stdout);
}

// Only the latest text of each field is kept; a null text is stored as an empty one.
void CoquilleSansEcran::champ_panneau(int64_t, int32_t champ, const char* texte) {
  std::lock_guard<std::mutex> garde(verrou_);
  champs_[champ] = texte == nullptr ? "" : texte;
}

// Keeps the panel's latest value and maximum, read back as a pair through etat.
void CoquilleSansEcran::etat_panneau(int64_t, int32_t panneau, int32_t valeur,
                                     int32_t maximum) {
  std::lock_guard<std::mutex> garde(verrou_);
  etats_[panneau] = {valeur, maximum};
}

// Codes 9 and 13 make the application visible and 1 hides it; any other code leaves the state as
// it was.
void CoquilleSansEcran::afficher_application(int32_t code) {
  std::lock_guard<std::mutex> garde(verrou_);
  if (code == 9 || code == 13) visible_ = true;
  if (code == 1) visible_ = false;
}

// Does not end the process itself: it passes the request to the function set by
// definir_demande_quitter, and does nothing more if there is none. The function is copied first so
// that it runs without the lock.
void CoquilleSansEcran::quitter_application() {
  std::function<void()> demande;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    demande = demande_quitter_;
  }
  Trace_Analyse("QuitterApplication\n");
  if (demande) demande();
}

// The answer goes behind those still waiting, including those from the environment.
void CoquilleSansEcran::ajouter_reponse(int32_t reponse) {
  std::lock_guard<std::mutex> garde(verrou_);
  reponses_.push_back(reponse);
}

void CoquilleSansEcran::definir_demande_quitter(std::function<void()> demande) {
  std::lock_guard<std::mutex> garde(verrou_);
  demande_quitter_ = std::move(demande);
}

std::vector<std::pair<std::string, std::string>> CoquilleSansEcran::dialogues_montres() const {
  std::lock_guard<std::mutex> garde(verrou_);
  return dialogues_montres_;
}

std::vector<CoquilleSansEcran::Dialogue> CoquilleSansEcran::dialogues() const {
  std::lock_guard<std::mutex> garde(verrou_);
  return dialogues_;
}

// A field that was never written reads as an empty string, the same as one set to empty.
std::string CoquilleSansEcran::champ(int32_t code) const {
  std::lock_guard<std::mutex> garde(verrou_);
  auto it = champs_.find(code);
  return it == champs_.end() ? std::string() : it->second;
}

// A panel that was never updated reads as {0, 0}; looking it up does not create an entry.
std::pair<int32_t, int32_t> CoquilleSansEcran::etat(int32_t panneau) const {
  std::lock_guard<std::mutex> garde(verrou_);
  auto it = etats_.find(panneau);
  return it == etats_.end() ? std::pair<int32_t, int32_t>{0, 0} : it->second;
}

bool CoquilleSansEcran::visible() const {
  std::lock_guard<std::mutex> garde(verrou_);
  return visible_;
}

}  // namespace thelvane::coquille
