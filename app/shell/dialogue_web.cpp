/*
 * Turns the dialog model into Dialog.par and an HTML page, then reads the user's answer back into
 * the model. Dlg_GenererHtml writes the profile file, computes the page size and calls the
 * installed page service. While the page is up, Dlg_AppliquerMessageScript applies live edits; on
 * submission Dlg_AnalyserUrlRetour has Dlg_EcrireFormulaire rewrite Dialog.par, which
 * Dlg_LireReponse then reads. Writer and reader find a control by its position in the same
 * computed order, so tab ranks must not change in between. Focus, template name, masked sections
 * and page size live in one state behind a mutex. Dlg_BoiteMessage runs a message box through the
 * same path after setting the current dialog aside.
 */
#include "dialogue_web.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "conversion_decimale.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "dialogue_interne.h"
#include "encodages.h"
#include "profils.h"
#include "services_installables.h"
#include "traces.h"

using namespace dialogue_interne;

namespace {

constexpr std::size_t kCommandeMax = 31;
constexpr std::size_t kFocusMax = 15;
constexpr std::size_t kNomFluxMax = 31;
constexpr std::size_t kCleFormulaireMax = 63;
constexpr std::size_t kValeurFormulaireMax = 127;
constexpr const char* kMasque = "****";

// Range check for an index that came from the page: the kind must be declared and the index within
// 0 to nombre - 1 before the model's vectors are subscripted.
bool dans(const Sorte& s, int32_t i) { return s.declaree && i >= 0 && i < s.nombre; }

// Fallback used until a page service is installed: it reports the missing service and answers 0,
// meaning that no page was written.
int32_t page_non_disponible(const char*) {
  Service_NonDisponible("DialogueWeb.generer_page");
  return 0;
}
// Fallback command: the empty string makes Ecrivain leave the Commande key out.
std::string commande_vide() { return {}; }

// The table is built with its fallbacks at the first call, so it can be used from other static
// initialisers whatever their order.
thelvane::runtime::ServicesInstallables<ServicesDialogueWeb, DialogueWeb_FonctionPage,
                                        DialogueWeb_FonctionCommande>&
services() {
  static thelvane::runtime::ServicesInstallables<ServicesDialogueWeb, DialogueWeb_FonctionPage,
                                                 DialogueWeb_FonctionCommande>
      s("DialogueWeb", ServicesDialogueWeb{page_non_disponible, commande_vide},
        thelvane::runtime::Service{"generer_page", &ServicesDialogueWeb::generer_page},
        thelvane::runtime::Service{"commande", &ServicesDialogueWeb::commande});
  return s;
}

// What the engine keeps between a rendering and the answer: the field to focus at the next
// showing, the last template, and the sections of the password controls (their values never
// reach a log).
struct Etat {
  // Guards the four fields below. It is not recursive, so the installed services are called with
  // it released: a page service may then ask for DialogueWeb_TaillePage without blocking itself.
  std::mutex verrou;
  // Element id taken from the last live message, at most kFocusMax bytes. A check box message
  // starts with '/', so it leaves this empty and the next page sets no focus.
  std::string focus;
  std::string modele;
  std::set<std::string> sections_masquees;
  // The size computed for the page, kept here even when the model goes back to a size the dialog
  // gave itself.
  std::pair<int32_t, int32_t> taille_page{0, 0};
};
Etat& etat() {
  static Etat e;
  return e;
}


// One control as it is written: its kind letter, index and section number.
struct Controle {
  char sorte;
  int32_t indice;
  int32_t rang;
};

// Gives the part shared by the control kinds as a reference into the model, so writes through it
// change the model. The index is not checked here: it has to come from ordre_ecriture or an
// equivalent range test.
Commun& commun_de(const Controle& c) {
  Modele& m = modele();
  switch (c.sorte) {
    case 'T': return m.saisies[c.indice].commun;
    case 'B': return m.cases[c.indice].commun;
    case 'I': return m.entiers[c.indice].commun;
    case 'N': return m.nombres[c.indice].commun;
    default: return m.dates[c.indice].commun;
  }
}

int32_t identifiant(const Controle& c) {
  const Modele& m = modele();
  switch (c.sorte) {
    case 'T': return m.t.base + c.indice;
    case 'B': return m.b.base + c.indice;
    case 'I': return m.i.base + c.indice;
    case 'N': return m.n.base + c.indice;
    // A date takes three consecutive identifiers where the other kinds take one: with a base of
    // 100, date 2 gets 106.
    default: return m.d.base + 3 * c.indice;
  }
}

// The writing order: by tab rank from -1 up (from 0 when every control has a rank), and within
// a rank text fields, check boxes, integers, decimals, dates, each by index.
std::vector<Controle> ordre_ecriture() {
  const Modele& m = modele();
  std::vector<Controle> tous;
  auto ajouter = [&](char sorte, const Sorte& s) {
    if (!s.declaree) return;
    for (int32_t i = 0; i < s.nombre; ++i) tous.push_back({sorte, i, 0});
  };
  ajouter('T', m.t);
  ajouter('B', m.b);
  ajouter('I', m.i);
  ajouter('N', m.n);
  ajouter('D', m.d);
  bool tous_ont_un_rang = true;
  for (const Controle& c : tous)
    if (commun_de(c).position.tabulation < 0) tous_ont_un_rang = false;
  const int32_t premier = tous_ont_un_rang ? 0 : -1;
  std::vector<Controle> ordre;
  // Controls ranked below -1 are dropped here: they are neither written to the page nor read back.
  for (const Controle& c : tous)
    if (commun_de(c).position.tabulation >= premier) ordre.push_back(c);
  // The sort must be stable to keep the kind and index order within a rank. With T0 at rank 2, T1
  // at -1 and B0 at 2, the result is T1, T0, B0, numbered 1, 2, 3.
  std::stable_sort(ordre.begin(), ordre.end(), [](const Controle& a, const Controle& b) {
    return commun_de(a).position.tabulation < commun_de(b).position.tabulation;
  });
  for (std::size_t n = 0; n < ordre.size(); ++n) ordre[n].rang = static_cast<int32_t>(n + 1);
  return ordre;
}

std::string section_controle(int32_t rang) { return "Control_" + std::to_string(rang); }

// Binds the file path once so that a call names just section, key and value. Callers rely on the
// empty value being skipped: they pass missing labels and titles without testing them.
class Ecrivain {
 public:
  explicit Ecrivain(std::string fichier) : fichier_(std::move(fichier)) {}
  void operator()(const std::string& section, const char* cle, const std::string& valeur) {
    if (valeur.empty()) return;  // a setting left empty is not written
    WritePrivateProfileString(section.c_str(), cle, valeur.c_str(), fichier_.c_str());
  }

 private:
  std::string fichier_;
};

// The size limit applies to the result, after each line feed has grown to four bytes: "a\nb"
// becomes "a<br>b" and counts as 6.
std::string texte_html(std::string_view texte) {
  std::string sortie;
  for (char c : texte) {
    if (c == '\n') {
      sortie += "<br>";
    } else {
      sortie += c;
    }
  }
  if (sortie.size() > kTexteMax) sortie.resize(kTexteMax);
  return sortie;
}

// Builds the handler that sends "<element id>/<letter><index>:<value>" through WebKit's script
// message channel. This is the format Dlg_AppliquerMessageScript takes apart, so the two must
// change together.
std::string script_saisie(char lettre, int32_t indice) {
  return "window.webkit.messageHandlers.interOp.postMessage(this.id+'/'+'" +
         std::string(1, lettre) + std::to_string(indice) + "'+':'+this.value);";
}

// The options of a choice list: "> Sélectionner un item :" first, then one per item.
std::string options(const std::vector<std::string>& items) {
  auto option = [](const std::string& t) {
    return "<option value=\"" + t + "\">" + t + "</option>";
  };
  // The accented letter is written as its single Windows-1252 byte, the encoding of Dialog.par.
  // The escape ends at the 'l' because that is not a hexadecimal digit; a following letter from a
  // to f would be swallowed by it.
  std::string html = option("> S\xE9lectionner un item :");
  for (const std::string& i : items) html += option(i);
  return html;
}

// Each character of separateurs splits on its own, and empty pieces are dropped: "a++b,c" cut at
// "+," gives a, b, c. An empty text gives no items.
std::vector<std::string> decouper(std::string_view texte, std::string_view separateurs) {
  std::vector<std::string> items;
  std::size_t debut = 0;
  // The comparison includes the end so that the last piece is handled; debut then becomes size + 1
  // and the loop stops.
  while (debut <= texte.size()) {
    std::size_t fin = texte.find_first_of(separateurs, debut);
    if (fin == std::string_view::npos) fin = texte.size();
    if (fin > debut) items.emplace_back(texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return items;
}

std::string joindre(const std::vector<std::string>& items, char separateur) {
  std::string t;
  for (const std::string& i : items) {
    // The separator depends on the text built so far, which is right as long as the first items
    // are not empty; decouper guarantees that.
    if (!t.empty()) t += separateur;
    t += i;
  }
  return t;
}

std::string nombre_decimales(double valeur, int32_t decimales) {
  char t[64];
  // Caps the precision at 15 digits. A negative precision counts as omitted in printf and gives
  // six decimals, and snprintf cuts a result too long for the buffer.
  std::snprintf(t, sizeof t, "%.*f", std::min(decimales, 15), valeur);
  return t;
}

std::string date_jjmmaaaa(int64_t aaaammjj) {
  char t[16];
  // Takes the number apart by decimal position: 20240307 gives 7, then 202403 % 100 = 3, then
  // 2024, written "07/03/2024".
  std::snprintf(t, sizeof t, "%02d/%02d/%04d", static_cast<int>(aaaammjj % 100),
                static_cast<int>(aaaammjj / 100 % 100), static_cast<int>(aaaammjj / 10000));
  return t;
}

// Which static texts label a control.
std::set<int32_t> libelles_utilises() {
  const Modele& m = modele();
  std::set<int32_t> l;
  for (const Saisie& s : m.saisies) l.insert(s.commun.position.libelle);
  for (const Case& c : m.cases) l.insert(c.commun.position.libelle);
  for (const Numerique& e : m.entiers) l.insert(e.commun.position.libelle);
  for (const Numerique& e : m.nombres) l.insert(e.commun.position.libelle);
  for (const Numerique& e : m.dates) l.insert(e.commun.position.libelle);
  // -1 marks a control without a label; left in, it would count as a text index.
  l.erase(-1);
  return l;
}

// Answers "" for an index outside the model's texts, which Ecrivain then skips. The pointer
// belongs to the model and dies with a change to that text.
const char* texte_statique(int32_t i) {
  const Modele& m = modele();
  return i >= 0 && static_cast<std::size_t>(i) < m.textes.size() ? m.textes[i].texte.c_str()
                                                                  : "";
}

// One Control_<n> section.
void ecrire_controle(Ecrivain& ecrire, const Controle& c, const std::set<int32_t>& libelles,
                     std::set<std::string>& masquees) {
  const Modele& m = modele();
  const Commun& k = commun_de(c);
  const std::string s = section_controle(c.rang);
  // Text fields and integers are the two kinds that can be masked. The flag selects the password
  // input type and, further down, suppresses the preset value and the live handler.
  const bool masque = (c.sorte == 'I' && m.entiers[c.indice].masque) ||
                      (c.sorte == 'T' && m.saisies[c.indice].masque);
  const Saisie* saisie = c.sorte == 'T' ? &m.saisies[c.indice] : nullptr;
  const int32_t mode_liste = saisie != nullptr ? saisie->mode_liste : 0;
  ecrire(s, "Rang", std::to_string(c.rang));
  ecrire(s, "Num", std::to_string(k.position.tabulation));
  ecrire(s, "Id", std::to_string(identifiant(c)));
  ecrire(s, "Control_HTML", mode_liste == 2 ? "select" : "input");
  ecrire(s, "Type_HTML", c.sorte == 'B' ? "checkbox" : (masque ? "password" : "search"));
  ecrire(s, "Size_HTML", mode_liste != 0 ? "1" : "20");
  if (k.marge) ecrire(s, "Margin", "O");
  if (!k.retour_ligne) ecrire(s, "noBreak", "O");
  if (c.sorte != 'B') {
    if (k.obligatoire) ecrire(s, "Obligatoire", "O");
    // Erreur flags a control whose last entry was refused. For numbers and dates the Valeur key is
    // withheld as well, so the page shows the mark without a stale value.
    if (!k.valide) ecrire(s, "Erreur", "O");
  }
  const int32_t l = k.position.libelle;
  if (c.sorte == 'B') {
    ecrire(s, "Label", m.cases[c.indice].legende);
    ecrire(s, "Label1", m.cases[c.indice].legende);
    if (l >= 0) ecrire(s, "Label2", texte_statique(l));
  } else if (l >= 0) {
    ecrire(s, "Label", texte_statique(l));
    ecrire(s, "Label1", texte_statique(l));
  }
  // The text just before the label becomes a third label when it labels no control and carries no
  // icon. With label 3, text 2 is used; it also keeps its own section, Label_3.
  if (l >= 1 && libelles.count(l - 1) == 0 && Dlg_LireTexteIcone(l - 1) == 0)
    ecrire(s, "Label3", texte_statique(l - 1));

  switch (c.sorte) {
    case 'T':
      // A masked text (a password) is never preset and no live message carries it.
      if (masque) {
        // Records the section name so that Dlg_UrlMasquee can hide its value and Dlg_AMasque can
        // report a password control.
        masquees.insert(s);
        break;
      }
      if (k.renseigne) ecrire(s, "Valeur", m.t_valeurs[c.indice]);
      ecrire(s, "onKeyup", script_saisie('T', c.indice));
      // The help message uses the letter 'A', which has no case in Dlg_AppliquerMessageScript:
      // there it records the field to focus and answers 0.
      if (k.aide >= 0)
        ecrire(s, "Help",
               "window.webkit.messageHandlers.interOp.postMessage(this.id+'/'+'A" +
                   std::to_string(k.aide) + "'+':'+'fct');");
      if (mode_liste != 0) {
        // A list supplied from outside the model takes precedence over the one stored in the
        // field.
        const char* liste = saisie->liste_externe != nullptr ? saisie->liste_externe
                                                             : saisie->liste.data();
        // Mode 2, a plain select, splits its list at '$', which lets items contain '+' or ','. The
        // other modes split at '+' or ','. Liste is then rejoined with '+' in both cases.
        const std::vector<std::string> items =
            decouper(liste == nullptr ? "" : liste, mode_liste == 2 ? "$" : "+,");
        if (mode_liste == 1) ecrire(s, "Type_HTML2", "combo");
        ecrire(s, "Liste_HTML", options(items));
        ecrire(s, "Liste", joindre(items, '+'));
      }
      break;
    case 'B': {
      const bool coche = m.b_valeurs[c.indice] != 0;
      // An unchecked box writes "0": the engine writes no empty value, and "0" keeps the key.
      WritePrivateProfileString(s.c_str(), "Valeur", coche ? "1" : "0",
                                Chemin_FichierInterfaceTexte(kDialogPar).c_str());
      if (coche) ecrire(s, "Etat_HTML", "checked");
      // The message has no element id before its '/', unlike the other controls.
      ecrire(s, "onChange",
             "window.webkit.messageHandlers.interOp.postMessage('/'+'B" +
                 std::to_string(c.indice) + "'+':'+this.checked);");
      break;
    }
    case 'I':
      // A masked integer is a password control: never preset, and no live message carries it.
      if (masque) {
        masquees.insert(s);
        break;
      }
      if (k.renseigne && k.valide) ecrire(s, "Valeur", std::to_string(m.i_valeurs[c.indice]));
      ecrire(s, "onKeyup", script_saisie('I', c.indice));
      break;
    case 'N':
      if (k.renseigne && k.valide)
        ecrire(s, "Valeur",
               nombre_decimales(m.n_valeurs[c.indice], m.nombres[c.indice].decimales));
      ecrire(s, "onKeyup", script_saisie('N', c.indice));
      break;
    default:
      // A date of zero or less has no calendar form and is left out.
      if (k.renseigne && k.valide && m.d_valeurs[c.indice] > 0)
        ecrire(s, "Valeur", date_jjmmaaaa(m.d_valeurs[c.indice]));
      // The page's dateadjust runs first, so the message carries the adjusted text and not the raw
      // keystrokes.
      ecrire(s, "onKeyup",
             "this.value=dateadjust(event, this.value); "
             "window.webkit.messageHandlers.interOp.postMessage(this.id+'/'+'D" +
                 std::to_string(c.indice) + "'+':'+this.value);");
      break;
  }
}

std::string modele_icone(int32_t icone) {
  switch (icone) {
    case kIconeErreur: return "Dialoge.htm";
    case kIconeQuestion: return "Dialogq.htm";
    case kIconeAvertissement: return "Dialogw.htm";
    case kIconeInformation: return "Dialogi.htm";
    default: return "Dialogm.htm";
  }
}

// The model's own title wins over the caller's, which is cut to kTitreMax. Writing and
// Dlg_TitreInchange both go through here, so the same cut applies to both sides of the comparison.
std::string titre_courant(const char* titre) {
  const Modele& m = modele();
  if (m.titre_donne) return m.titre;
  return titre == nullptr ? "" : std::string(titre, strnlen(titre, kTitreMax));
}

// The page's UTF-8 folded to ISO 8859-1, the application's text; a character beyond it as '?'.
std::string utf8_vers_latin1(std::string_view utf8) {
  std::string entree(utf8);
  std::string sortie;
  const char* p = entree.c_str();
  const char* fin = p + entree.size();
  while (p < fin) {
    const char* avant = p;
    const uint32_t cp = Utf8_DecoderCaractere(&p);
    // Forces progress by one byte if the decoder did not advance, since the loop would otherwise
    // never end on a malformed sequence.
    if (p <= avant) p = avant + 1;
    // Code points up to 0xFF have the same number in ISO 8859-1: the bytes C3 A9 become E9, while
    // U+20AC becomes '?'.
    sortie.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
  }
  return sortie;
}

// Works on a copy because the converter takes a writable buffer; its answer 0 means success. Empty
// text counts as a failure, not as zero.
bool lire_nombre_entier(const std::string& texte, int64_t* valeur) {
  std::string copie = texte;
  return !copie.empty() && ChaineZVersEntier(copie.data(), valeur) == 0;
}

// Length and both slashes are checked first because the converter works on fixed positions.
// "07/03/2024" becomes "20240307", which fills the nine bytes with its terminator, and is then
// read as the integer 20240307.
bool lire_date_jjmmaaaa(const std::string& texte, int64_t* valeur) {
  if (texte.size() != 10 || texte[2] != '/' || texte[5] != '/') return false;
  char aaaammjj[9];
  DateJJMMAAAAVersAAAAMMJJ(texte.c_str(), aaaammjj);
  return lire_nombre_entier(aaaammjj, valeur);
}

// Decodes URL text into at most maximum bytes. The extra byte of the buffer is for the terminator,
// and a decoded zero byte ends the result early.
std::string decoder(std::string_view texte, std::size_t maximum) {
  std::vector<char> sortie(maximum + 1);
  Url_Decoder(sortie.data(), sortie.size(), texte.data(), texte.size(), 1);
  return std::string(sortie.data(), strnlen(sortie.data(), maximum));
}

}  // namespace

ServicesDialogueWeb DialogueWeb_Installer(const ServicesDialogueWeb& s) {
  return services().installer(s);
}

int32_t DialogueWeb_GenererPage(const char* modele) {
  return services().en_place().generer_page(modele);
}

std::pair<int32_t, int32_t> DialogueWeb_TaillePage() {
  std::lock_guard<std::mutex> garde(etat().verrou);
  return etat().taille_page;
}

std::string DialogueWeb_DernierModele() {
  std::lock_guard<std::mutex> garde(etat().verrou);
  return etat().modele;
}

const char* Dlg_TexteHtml(const char* texte) {
  // One buffer per thread: the pointer returned stays good until the next call on the same thread.
  static thread_local std::string tampon;
  tampon = texte_html(texte == nullptr ? "" : texte);
  return tampon.c_str();
}

void Dlg_MarquerValides() { Dlg_MarquerToutValide(); }

// The order of steps matters: drop the old file, write the sections, publish size and template
// name, flush, then call the page service, which merges the file just written.
void Dlg_GenererHtml(const char* titre_appel) {
  Modele& m = modele();
  const std::string fichier = Chemin_FichierInterfaceTexte(kDialogPar);
  // A cached copy would be written back over the new file: dropped first, then removed.
  Ini_ViderSiModifie(fichier.c_str());
  unlink(fichier.c_str());
  Ecrivain ecrire(fichier);

  const std::string titre = titre_courant(titre_appel);
  std::string commande = services().en_place().commande();
  if (commande.size() > kCommandeMax) commande.resize(kCommandeMax);
  ecrire("Dialogue", "Commande", commande);
  ecrire("Dialogue", "Titre", titre);
  if (m.taille_donnee) {
    ecrire("Dialogue", "Cx", std::to_string(m.largeur));
    ecrire("Dialogue", "Cy", std::to_string(m.hauteur));
  }
  {
    std::lock_guard<std::mutex> garde(etat().verrou);
    // The focus is used once: after being written into onLoad it is cleared, and a later rendering
    // sets none unless a new live message arrives.
    if (!etat().focus.empty()) {
      ecrire("Dialogue", "onLoad",
             "var el=document.getElementById('" + etat().focus +
                 "'); el.focus(); el.setSelectionRange(el.value.length,el.value.length);");
      etat().focus.clear();
    }
  }

  // Layout: content height, whether the layout is wide, whether texts are long.
  const std::size_t longueur_titre = titre_appel == nullptr ? 0 : std::strlen(titre_appel);
  bool textes_longs = longueur_titre >= 35;
  int32_t contenu = longueur_titre >= 51 ? 5 : 0;
  bool large = false;
  const std::vector<Controle> ordre = ordre_ecriture();
  // Estimates the content height. A control that does not end its line adds no height and makes
  // the layout wide. A text field, a check box with a 45-character legend and one free text of 20
  // characters give 40 + 24 + 5 + 20 = 89, and the legend, above 26, marks the texts as long.
  for (const Controle& c : ordre) {
    const Commun& k = commun_de(c);
    if (!k.retour_ligne) {
      large = true;
      continue;
    }
    if (c.sorte == 'B') {
      contenu += 24;
      const std::size_t l = m.cases[c.indice].legende.size();
      if (l > 26) textes_longs = true;
      if (l > 40) contenu += 5;
    } else {
      contenu += 40;
    }
  }
  const std::set<int32_t> libelles = libelles_utilises();
  for (std::size_t i = 0; i < m.textes.size(); ++i) {
    const std::size_t l = m.textes[i].texte.size();
    if (l >= 301) contenu += 8 * 20;
    // Just the texts that label no control get a section and a line of height here. Sections count
    // from 1, so text 0 becomes Label_1.
    if (libelles.count(static_cast<int32_t>(i)) == 0) {
      contenu += 20;
      if (!textes_longs) {
        if (l >= 31) textes_longs = true;
        if (l >= 51) contenu += 5;
      }
      ecrire("Label_" + std::to_string(i + 1), "Texte", texte_html(m.textes[i].texte));
    }
  }

  std::set<std::string> masquees;
  for (const Controle& c : ordre) ecrire_controle(ecrire, c, libelles, masquees);
  {
    std::lock_guard<std::mutex> garde(etat().verrou);
    // Replaces the set of the previous rendering, so sections masked on an earlier page do not
    // linger.
    etat().sections_masquees = masquees;
  }
  // With the second button as default the labels trade places, putting the default one in
  // Bouton_1. Dlg_LireReponse undoes this swap when it reads which button was pressed.
  const bool second = m.bouton_defaut == 2;
  ecrire(second ? "Bouton_2" : "Bouton_1", "Texte", m.boutons[0]);
  ecrire(second ? "Bouton_1" : "Bouton_2", "Texte", m.boutons[1]);

  std::string nom_modele;
  // Saved because the layout step below overwrites the model's width and height, which must come
  // back unchanged when the dialog set them.
  const int32_t largeur_donnee = m.largeur;
  const int32_t hauteur_donnee = m.hauteur;
  const bool taille_donnee = m.taille_donnee;
  // An icon on text 0 marks a message box, which has its own template and height formula. An empty
  // icon text and a 60-character message give 20 + 40 = 60, plus 150 for the usual icons: 500 by
  // 210.
  if (m.textes_declares && !m.textes.empty() && m.textes[0].icone != 0) {
    nom_modele = modele_icone(m.textes[0].icone);
    int32_t sigma = 0;
    for (const TexteStatique& t : m.textes) sigma += t.texte.size() > 50 ? 40 : 20;
    m.largeur = 500;
    m.hauteur = sigma + (nom_modele == "Dialogm.htm" ? 105 : 150);
  } else {
    nom_modele = "Dialog0.htm";
    Dlg_LargeurAuto(large ? 1 : 0, textes_longs ? 1 : 0);
    Dlg_HauteurAuto(contenu);
  }
  {
    std::lock_guard<std::mutex> garde(etat().verrou);
    etat().taille_page = {m.largeur, m.hauteur};
  }
  // A size the dialog gave itself stays the model's (its callbacks lay fields out from it);
  // the page is shown at the computed size.
  if (taille_donnee) {
    m.largeur = largeur_donnee;
    m.hauteur = hauteur_donnee;
  }
  // Puts the flag back too: a computed size must not pass for one the dialog gave, or the next
  // rendering would write it as Cx and Cy and stop following the content.
  m.taille_donnee = taille_donnee;
  // In the Windows profile API, null section, key and value flush the cached file. It has to
  // happen before the page service merges the file.
  WritePrivateProfileString(nullptr, nullptr, nullptr, fichier.c_str());
  {
    std::lock_guard<std::mutex> garde(etat().verrou);
    etat().modele = nom_modele;
  }
  const std::string page = Chemin_FichierInterfaceTexte(kDialogHtml);
  // The service's answer is not looked at below. With the old page removed first, a service that
  // writes nothing leaves no page instead of the previous one.
  unlink(page.c_str());
  services().en_place().generer_page(nom_modele.c_str());
}

// An empty title is not written and reads back as the default "", so it matches as well.
int32_t Dlg_TitreInchange(const char* titre) {
  const std::string fichier = Chemin_FichierInterfaceTexte(kDialogPar);
  const std::string lu = Ini_LireCle("Dialogue", "Titre", "", fichier.c_str(), kTitreMax + 2);
  return lu == titre_courant(titre) ? 1 : 0;
}

int32_t Dlg_LireReponse(const char* titre, int32_t* confirme) {
  Modele& m = modele();
  const std::string fichier = Chemin_FichierInterfaceTexte(kDialogPar);
  // Here the answer is 0 with the file left in place; it is removed further down when the title
  // matches but no button was pressed.
  if (access(fichier.c_str(), F_OK) != 0 || Dlg_TitreInchange(titre) == 0) return 0;
  const std::string b1 = Ini_LireCle("Bouton_1", "Valeur", "", fichier.c_str());
  const std::string b2 = Ini_LireCle("Bouton_2", "Valeur", "", fichier.c_str());
  const bool presse = !b1.empty() || !b2.empty();
  if (!presse) {
    unlink(fichier.c_str());
    return 0;
  }
  // Walks the controls in the order used for writing, which gives back the same section numbers.
  for (const Controle& c : ordre_ecriture()) {
    std::string v = Ini_LireCle(section_controle(c.rang).c_str(), "Valeur", "", fichier.c_str(),
                                kBlocSaisies + 1);
    Commun& k = commun_de(c);
    switch (c.sorte) {
      case 'T':
        // A text goes to Dlg_Saisie even when empty, whereas an empty number or date is skipped
        // below.
        Dlg_Saisie(c.indice, v.c_str());
        break;
      case 'B':
        // HTML forms submit a ticked box and omit an unticked one, so presence of a value is what
        // counts, not its content.
        m.b_valeurs[c.indice] = v.empty() ? 0 : 1;
        k.renseigne = true;
        break;
      case 'I': {
        // Nothing typed leaves the recorded value and flags alone. A masked integer depends on
        // this, since the page never shows its value and usually returns it empty.
        if (v.empty()) break;
        k.renseigne = true;
        int64_t n = 0;
        // A text that does not convert marks the control invalid and keeps the previous number;
        // the next rendering then writes Erreur without a value.
        k.valide = lire_nombre_entier(v, &n);
        if (k.valide) m.i_valeurs[c.indice] = static_cast<int32_t>(n);
        break;
      }
      case 'N': {
        if (v.empty()) break;
        k.renseigne = true;
        double d = 0;
        k.valide = ChaineZVersReel(v.data(), &d) == 0;
        if (k.valide) m.n_valeurs[c.indice] = d;
        break;
      }
      default: {
        if (v.empty()) break;
        k.renseigne = true;
        int64_t d = 0;
        k.valide = lire_date_jjmmaaaa(v, &d);
        if (k.valide) m.d_valeurs[c.indice] = d;
        break;
      }
    }
    std::fill(v.begin(), v.end(), '\0');
  }
  // Bouton_1 holds the second label when the second button is the default.
  const bool second = m.bouton_defaut == 2;
  // The answer is 1 for the model's first button, wherever it was drawn. With the second as
  // default, the first label sits in Bouton_2, so a value there gives 1 and one in Bouton_1 gives
  // 0. If both hold a value, Bouton_2 decides.
  int32_t c = second ? 0 : 1;
  if (!b1.empty()) c = second ? 0 : 1;
  if (!b2.empty()) c = second ? 1 : 0;
  if (confirme != nullptr) *confirme = c;
  return 1;
}

// Takes "105/T3:abc" apart as follows: '/' at 3 and ':' at 6 give element "105", kind T, index "3"
// and value "abc". The matching model field is updated, then its change callback runs and its
// result is answered.
int32_t Dlg_AppliquerMessageScript(const char* message) {
  Modele& m = modele();
  if (message == nullptr) return 0;
  const std::string_view texte = message;
  const std::size_t barre = texte.find('/');
  if (barre == std::string_view::npos) return 0;
  {
    std::lock_guard<std::mutex> garde(etat().verrou);
    // Done before the rest is checked, so a message refused further on still moves the focus.
    etat().focus = std::string(texte.substr(0, std::min(barre, kFocusMax)));
  }
  const std::size_t deux_points = texte.find(':', barre);
  if (deux_points == std::string_view::npos || barre + 1 >= texte.size()) return 0;
  const char sorte = texte[barre + 1];
  const std::string nombre(texte.substr(barre + 2, deux_points - barre - 2));
  // Digits alone, six at most, keep std::stoi from throwing or overflowing; the range itself is
  // tested by dans for each kind.
  if (nombre.empty() || nombre.size() > 6 ||
      nombre.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const int32_t i = std::stoi(nombre);
  const std::string valeur(texte.substr(deux_points + 1));
  if (valeur.empty()) return 0;
  switch (sorte) {
    case 'B': {
      if (!dans(m.b, i)) return 0;
      // The page sends the JavaScript boolean as text; whatever differs from "true" unticks the
      // box.
      Dlg_Case(i, valeur == "true" ? 1 : 0);
      return Dlg_NotifierCase(i);
    }
    case 'D': {
      if (!dans(m.d, i)) return 0;
      Commun& k = m.dates[i].commun;
      k.renseigne = true;
      int64_t d = 0;
      if (!lire_date_jjmmaaaa(valeur, &d)) {
        k.valide = false;
        return 0;
      }
      if (d == m.d_valeurs[i]) return 0;
      m.d_valeurs[i] = d;
      k.valide = true;
      return Dlg_NotifierDate(i);
    }
    case 'I': {
      if (!dans(m.i, i)) return 0;
      Commun& k = m.entiers[i].commun;
      k.renseigne = true;
      int64_t n = 0;
      if (!lire_nombre_entier(valeur, &n)) {
        k.valide = false;
        return 0;
      }
      if (n == m.i_valeurs[i]) return 0;
      m.i_valeurs[i] = static_cast<int32_t>(n);
      k.valide = true;
      return Dlg_NotifierEntier(i);
    }
    case 'N': {
      if (!dans(m.n, i)) return 0;
      Commun& k = m.nombres[i].commun;
      k.renseigne = true;
      std::string copie = valeur;
      double d = 0;
      if (ChaineZVersReel(copie.data(), &d) != 0) {
        k.valide = false;
        return 0;
      }
      if (d == m.n_valeurs[i]) return 0;
      m.n_valeurs[i] = d;
      k.valide = true;
      return Dlg_NotifierNombre(i);
    }
    case 'T': {
      if (!dans(m.t, i)) return 0;
      const std::string w = utf8_vers_latin1(valeur);
      // The page speaks UTF-8 while the model holds single-byte text, so the conversion comes
      // before the field is set.
      Dlg_Saisie(i, w.c_str());
      return Dlg_NotifierSaisie(i);
    }
    default:
      return 0;
  }
}

void Dlg_EcrireFormulaire(const char* url) {
  if (url == nullptr) return;
  std::string_view texte = url;
  texte = texte.substr(0, texte.find(' '));
  const std::size_t question = texte.find('?');
  if (question == std::string_view::npos) return;
  std::string cible;
  std::string section;
  // Items are applied from left to right, so flux must come before the fields: values met while no
  // target is set are dropped, and a flux with another name clears the target again.
  for (const std::string& item : decouper(texte.substr(question + 1), "&")) {
    const std::size_t egal = item.find('=');
    const std::string cle = item.substr(0, egal);
    const std::string brut = egal == std::string::npos ? "" : item.substr(egal + 1);
    if (cle == "flux") {
      // The answer of a dialog goes into Dialog.par and nowhere else: a returned URL never
      // chooses the file it writes or removes.
      const std::string nom = decoder(brut, kNomFluxMax);
      cible.clear();
      if (nom != kDialogPar) continue;
      cible = Chemin_FichierInterfaceTexte(kDialogPar);
      Ini_ViderSiModifie(cible.c_str());
      unlink(cible.c_str());
      if (Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, Chemin_ProfilPrincipal()) != 0)
        unlink((Chemin_FichierInterfaceTexte("Dialog") + ".xml").c_str());
      continue;
    }
    if (cle == "section") {
      section = decoder(brut, kNomFluxMax);
      continue;
    }
    if (cible.empty()) continue;
    // The key is decoded before it is split, so a slash that arrives as %2F separates section and
    // key just like a plain one.
    std::string k = decoder(cle, kCleFormulaireMax);
    std::string v = decoder(brut, kValeurFormulaireMax);
    std::string s = section;
    // "Control_3/Valeur" names its own section for this item; the section given by an earlier
    // "section=" item still applies to later keys without a slash.
    if (const std::size_t b = k.find('/'); b != std::string::npos) {
      s = k.substr(0, b);
      k = k.substr(b + 1);
    }
    // An empty value is passed as null, which in the profile API deletes the key instead of
    // storing an empty one.
    if (!s.empty() && !k.empty() && Ini_CleEcrivable(s, k, v))
      WritePrivateProfileString(s.c_str(), k.c_str(), v.empty() ? nullptr : v.c_str(),
                                cible.c_str());
    std::fill(v.begin(), v.end(), '\0');
  }
}

// Skips scheme and host, keeps the last path element with its query, and hands that to
// Dlg_EcrireFormulaire whatever its name. Only then is the name compared with the return commands
// to fill the buffer.
int32_t Dlg_AnalyserUrlRetour(const char* url, char* commande, std::size_t taille) {
  if (url == nullptr) return 0;
  const std::string_view texte = url;
  const std::size_t schema = texte.find("://");
  if (schema == std::string_view::npos) return 0;
  const std::size_t chemin = texte.find('/', schema + 3);
  if (chemin == std::string_view::npos) return 0;
  std::string_view reste = texte.substr(chemin + 1);
  const std::size_t fin_chemin = reste.find_first_of("? ");
  // The last slash is looked for before the '?' only, because form keys such as "Control_1/Valeur"
  // contain slashes of their own.
  const std::size_t derniere =
      reste.substr(0, fin_chemin == std::string_view::npos ? reste.size() : fin_chemin)
          .rfind('/');
  if (derniere != std::string_view::npos) reste = reste.substr(derniere + 1);
  const std::string element(reste.substr(0, reste.find(' ')));
  Dlg_EcrireFormulaire(element.c_str());
  // The four accepted names are 13 bytes long with their '?', the same 13 that is skipped to reach
  // the query. Mixed case is not recognised.
  const std::string prefixe = element.substr(0, 13);
  const bool retour = prefixe == "THELVANEHIDE?" || prefixe == "thelvanehide?" ||
                      prefixe == "THELVANESHOW?" || prefixe == "thelvaneshow?";
  if (commande != nullptr && taille > 0) {
    // Emptied first, so a URL that is not a return command leaves no earlier command in the
    // buffer.
    commande[0] = '\0';
    if (retour) {
      const std::string requete = element.substr(13);
      const std::string premier = requete.substr(0, requete.find('&'));
      // The first item is decoded to at most taille - 1 bytes, so the copy with its terminator
      // fits. "flux=Dialog.par" loses its first '=' and yields "fluxDialog.par".
      std::string d = decoder(premier, taille - 1);
      if (const std::size_t egal = d.find('='); egal != std::string::npos) d.erase(egal, 1);
      std::memcpy(commande, d.c_str(), d.size() + 1);
    }
  }
  // The form reaches the disk before the answer is read back.
  Ini_ViderSiModifie(Chemin_FichierInterfaceTexte(kDialogPar).c_str());
  return 1;
}

std::string Dlg_UrlMasquee(const char* url) {
  if (url == nullptr) return {};
  std::set<std::string> masquees;
  {
    std::lock_guard<std::mutex> garde(etat().verrou);
    // Works on a copy of the set so that the lock is not held while the URL is decoded.
    masquees = etat().sections_masquees;
  }
  std::string texte = url;
  if (masquees.empty()) return texte;
  const std::size_t question = texte.find('?');
  if (question == std::string::npos) return texte;
  std::string sortie = texte.substr(0, question + 1);
  bool premier = true;
  // Rebuilds the query item by item, which drops empty ones: "a&&b" comes out as "a&b".
  for (const std::string& item : decouper(std::string_view(texte).substr(question + 1), "&")) {
    if (!premier) sortie += '&';
    premier = false;
    const std::size_t egal = item.find('=');
    // The key is decoded for the comparison alone, so an encoded slash is recognised too; the
    // output keeps the original spelling. With Control_2 masked, "Control_2/Valeur=1234" becomes
    // "Control_2/Valeur=****".
    const std::string cle = decoder(item.substr(0, egal), kCleFormulaireMax);
    const std::size_t b = cle.find('/');
    if (egal != std::string::npos && b != std::string::npos &&
        masquees.count(cle.substr(0, b)) != 0) {
      sortie += item.substr(0, egal + 1) + kMasque;
    } else {
      sortie += item;
    }
  }
  std::fill(texte.begin(), texte.end(), '\0');
  return sortie;
}

int32_t Dlg_AMasque() {
  std::lock_guard<std::mutex> garde(etat().verrou);
  return etat().sections_masquees.empty() ? 0 : 1;
}

namespace {

// The message box being shown, for the shell that answers it.
struct BoiteMontree {
  std::mutex verrou;
  std::optional<DialogueWeb_Boite> boite;
};
BoiteMontree& boite_montree() {
  static BoiteMontree b;
  return b;
}

}  // namespace

// Returns a copy, which stays valid for the caller after the box has closed and the stored one is
// reset.
std::optional<DialogueWeb_Boite> DialogueWeb_BoiteMontree() {
  std::lock_guard<std::mutex> garde(boite_montree().verrou);
  return boite_montree().boite;
}

namespace {

// The box's icon: warning first, then error, then question, else information.
int32_t icone_boite(int32_t drapeaux) {
  return (drapeaux & 0x02) != 0   ? kIconeAvertissement
         : (drapeaux & 0x08) != 0 ? kIconeErreur
         : (drapeaux & 0x10) != 0 ? kIconeQuestion
                                  : kIconeInformation;
}

}  // namespace

// Goes through the same flag and icon mapping as the box itself, so it tests the template that the
// rendering will pick: flags 0x28 give the error icon and Dialoge.htm.
int32_t DialogueWeb_PageBoitePresente(int32_t drapeaux) {
  char pages[1024];
  Chemin_RepertoireTravail("Pages", pages, sizeof pages);
  const std::string chemin = std::string(pages) + "/" + modele_icone(icone_boite(drapeaux));
  return access(chemin.c_str(), R_OK) == 0 ? 1 : 0;
}

// Taking the model comes first and can fail, in which case nothing has to be undone. After that,
// each step is paired: Dlg_Sauver with Dlg_Restaurer, prendre_modele with Dlg_RendreModele, the
// latter last so that the model is whole again when it is released.
int32_t Dlg_BoiteMessage(const char* texte, const char* titre, int32_t drapeaux) {
  if (prendre_modele(true) == 0) return 0;
  // The dialog in progress (the box may come from its validation) is set aside whole.
  Dlg_Sauver();
  Dlg_Textes(2);
  const int32_t icone = icone_boite(drapeaux);
  // Text 0 exists to carry the icon: Dlg_GenererHtml looks at that text to choose the message
  // layout and template.
  Dlg_Texte(0, "");
  Dlg_TexteIcone(0, icone);
  Dlg_TextePosition(0, 12, 8, 16, 16);
  Dlg_Texte(1, texte == nullptr ? "" : texte);
  Dlg_TextePosition(1, 40, 12, 0, 0);
  const bool oui_non = (drapeaux & 0x20) != 0;
  if (oui_non) {
    Dlg_LibellesBoutons("Oui", "Non");
  } else {
    // The empty second label is not written to Dialog.par, which leaves Bouton_2 without a Texte
    // key.
    Dlg_LibellesBoutons("OK", "");
  }
  if ((drapeaux & 0x80) != 0) Dlg_BoutonParDefaut(2);
  Dlg_Taille(100, 80);
  {
    std::lock_guard<std::mutex> garde(boite_montree().verrou);
    // Set before Dlg_Executer, which waits for the answer, so that another thread can read the box
    // through DialogueWeb_BoiteMontree meanwhile.
    boite_montree().boite = DialogueWeb_Boite{texte == nullptr ? "" : texte, drapeaux};
  }
  const int32_t confirme = Dlg_Executer(titre == nullptr ? "" : titre, 0);
  {
    std::lock_guard<std::mutex> garde(boite_montree().verrou);
    boite_montree().boite.reset();
  }
  Dlg_LibellesBoutonsDefaut();
  Dlg_BoutonParDefautPremier();
  Dlg_Restaurer();
  Dlg_RendreModele();
  // "Non" and a cancelled box both come back as 0 from the loop, so the caller sees 3 for either.
  if (confirme == 0) return 3;
  return oui_non ? 2 : 1;
}

namespace dialogue_interne {

// What the dialog set aside still needs of its page once the box is gone: the field to focus
// and its password sections (masked in logs, Dialog.par removed at its end). The size and the
// template name stay those of the last page rendered.
struct EtatPage {
  std::string focus;
  std::set<std::string> sections_masquees;
};

// Takes the page state out and leaves it empty for the box. The shared_ptr remembers how to
// destroy the object, so code that holds it does not need the full type.
std::shared_ptr<EtatPage> sauver_page() {
  Etat& e = etat();
  std::lock_guard<std::mutex> garde(e.verrou);
  auto sauve =
      std::make_shared<EtatPage>(EtatPage{std::move(e.focus), std::move(e.sections_masquees)});
  // A moved-from string or set has an unspecified content, so both are cleared explicitly;
  // otherwise the box could inherit the outer dialog's focus or masked sections.
  e.focus.clear();
  e.sections_masquees.clear();
  return sauve;
}

void restaurer_page(const std::shared_ptr<EtatPage>& sauve) {
  // A null pointer means nothing was set aside, and the current state is then left as it is.
  if (!sauve) return;
  Etat& e = etat();
  std::lock_guard<std::mutex> garde(e.verrou);
  e.focus = sauve->focus;
  e.sections_masquees = sauve->sections_masquees;
}

}  // namespace dialogue_interne
