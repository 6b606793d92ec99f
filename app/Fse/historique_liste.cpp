/*
 * Turns the index files of a history folder into the coded text lines of a listing window.
 * Historique_Lister and its variants first try the folder's cache; otherwise they collect sorted
 * file names, derive each entry's key from its name, let a row writer read the keys of the index
 * and append text, then save the window as the cache. The row writers end without a newline, which
 * their callers add. Two operations edit one claim's entry in an existing cache. The last part
 * fills the shared history table for the web pages, and HistoriqueListe_Installer hands these
 * functions to the cache, lot command and page modules.
 */
#include "historique_liste.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache_historique.h"
#include "chemins.h"
#include "commandes_lots.h"
#include "configuration_api.h"
#include "dossiers.h"
#include "etats.h"
#include "exports_tables.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "index_lots.h"
#include "pages_resultats.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "services_installables.h"
#include "table_historique.h"
#include "tables_historique.h"
#include "tar.h"

namespace {

// Upper bound of names taken from one folder; it also sizes the array allocated in
// Historique_NomsIndex, so raising it costs kTailleLigneListe bytes per extra name.
constexpr int32_t kNombreMaxNoms = 20000;
// Byte that opens a control sequence inside a line. It is typed as char so that searches in
// std::string match it whether char is signed or not.
constexpr char kFF = '\xFF';

void ligne_pj_repli(int64_t, const char*, const char*) {
  Service_NonDisponible("HistoriqueListe.HistoriquePJ_EcrireLigne");
}

// Holds the replaceable writer of "his" rows. A function-local static is built on first call, so
// it exists even when another file's static initialisation asks for it first.
thelvane::runtime::ServiceInstallable<EcrivainLignePJ>& ligne_pj() {
  static thelvane::runtime::ServiceInstallable<EcrivainLignePJ> s{
      "HistoriqueListe", "HistoriquePJ_EcrireLigne", ligne_pj_repli};
  return s;
}
// Forces ligne_pj() to run during static initialisation, so the service object is constructed
// without waiting for a first "his" row.
[[maybe_unused]] const bool inscrite = (ligne_pj(), true);

std::string cle_lue(const char* section, const char* cle, const char* index, std::size_t taille) {
  return Historique_LireCle(section, cle, index, taille);
}

// Reads Info through Ini_LireBrouille, unlike the other keys. The returned count is clamped to
// 0..255, so a negative or oversized result cannot give a wrong string length.
std::string info_lue(const char* section, const char* index) {
  char tampon[256];
  const int32_t n = Ini_LireBrouille(section, "Info", "", tampon, sizeof tampon, index);
  return std::string(tampon, static_cast<std::size_t>(std::clamp(n, 0, 255)));
}

std::string date_longue(std::string_view d) { return Historique_DateLongue(d); }
std::string date_courte(std::string_view d) { return Historique_DateCourte(d); }

// The text on exactly n bytes: cut, or completed with blanks.
std::string colonne(std::string_view t, std::size_t n) {
  std::string r(t.substr(0, n));
  r.resize(n, ' ');
  return r;
}

void ecrire(int64_t fenetre, const std::string& t) {
  Fen_AjouterTexte(fenetre, t.data(), static_cast<int64_t>(t.size()));
}

// The Info text as the listing shows it: first sequence ending in 0x84; each later sequence
// before a remaining "envoyée le " ending in `marque`, those words dropped after it.
std::string info_reecrite(std::string info, char marque) {
  // The literal is split after \xE9 because a hex escape takes every hex digit that follows, and
  // the next letter, e, is one.
  const std::string envoyee = "envoy\xE9""e le ";
  std::size_t courante = info.find(kFF);
  if (courante == std::string::npos) return info;
  // The third byte of a sequence sits two places after its 0xFF. The test leaves a sequence cut
  // short at the end of the text unchanged.
  if (courante + 2 < info.size()) info[courante + 2] = '\x84';
  // Goes on while the words still occur beyond the current three-byte sequence. A text with none
  // of them left keeps its later sequences as they are.
  while (info.find(envoyee, courante + 3) != std::string::npos) {
    const std::size_t suivante = info.find(kFF, courante + 3);
    if (suivante == std::string::npos) break;
    if (suivante + 2 < info.size()) info[suivante + 2] = marque;
    if (info.compare(suivante + 3, envoyee.size(), envoyee) == 0)
      info.erase(suivante + 3, envoyee.size());
    // Moves on even when nothing was erased, so each pass starts further along the text and the
    // loop ends.
    courante = suivante;
  }
  return info;
}

bool finit_par(std::string_view t, std::string_view fin) {
  return t.size() >= fin.size() && t.substr(t.size() - fin.size()) == fin;
}

bool tiers_payant(const char* cle, const char* index) {
  const std::string v = cle_lue("Remboursement", cle, index, 15);
  return !v.empty() && v[0] == 'O';
}

// Items 1 to 3 of a first line: key, states, date.
std::string debut_ligne(const char* cle, const char* index) {
  // Shared start of HistoriqueLigne_Ecrire and HistoriqueLigne_EcrireErreur. The suffix of the
  // index name picks the layout: ".hif" gives two states, each followed by a degree sign or a
  // blank, while another suffix gives one lot state and a fixed second sequence.
  std::string l = std::string(cle) + "  ";
  if (finit_par(index, ".hif")) {
    l += kFF;
    l += static_cast<char>(Facture_EtatFSE(cle, index));
    l += tiers_payant("Tiers_payant_partie_obligatoire", index) ? '\xB0' : ' ';
    l += "\xFF\x80\x36\xFF";
    l += static_cast<char>(Facture_EtatDRE(cle, index));
    l += tiers_payant("Tiers_payant_partie_complementaire", index) ? '\xB0' : ' ';
  } else {
    l += kFF;
    l += static_cast<char>(Lot_Etat(cle, index));
    l += " \xFF\x80\x36\xFF\x84 ";
  }
  const std::string date = cle_lue(cle, "Date", index, 12);
  // The position sequence goes in together with the date, so an entry without a date gets neither.
  if (!date.empty()) l += "\xFF\x80\x3C" + date_longue(date);
  return l;
}

// The 60-byte attachment block of an invoice: items from TypePJ and NumPJ of "SCOR".
std::string bloc_pj(const char* index) {
  // Types stand every 5 characters (4 plus a separator) and numbers every 10 (9 plus a separator).
  // With 9 characters of types and 19 of numbers, item 1 is read at offsets 5 and 10, while item 2
  // is blank because 9 < 10.
  const std::string types = cle_lue("SCOR", "TypePJ", index, 255);
  const std::string numeros = cle_lue("SCOR", "NumPJ", index, 255);
  const std::string t = types.empty() ? std::string(4, ' ') : types;
  const std::string n = numeros.empty() ? std::string(9, ' ') : numeros;
  std::string b;
  for (std::size_t i = 0; i < 3; ++i) {
    // This test must precede the substr calls below, which throw when the offset lies past the
    // end. The blank item has the same 20 bytes as a filled one, which keeps the block at 60.
    if (i > 0 && (t.size() < 5 * i || n.size() < 10 * i)) {
      b += "\xFF\x8F" + std::string(8, ' ') + "\xFF\x8F" + std::string(8, ' ');
      continue;
    }
    const std::string num = colonne(std::string_view(n).substr(10 * i), 9);
    // The number's first character closes the first column and the other eight fill the second, so
    // both hold 8 characters after their two-byte code: 4 + 3 + 1, then 8.
    b += "\xFF\x8F" + colonne(std::string_view(t).substr(5 * i), 4) + "   " + num[0];
    b += "\xFF\x8F" + num.substr(1);
  }
  return b;
}

// Splits at any of the separators; empty items dropped.
std::vector<std::string> decouper(std::string_view t, std::string_view separateurs) {
  // For "12+,13" cut at "+,", the passes give "12", an empty item that is dropped, then "13". When
  // no separator is left, fin is the text's size, so debut goes past it and the loop stops.
  std::vector<std::string> r;
  std::size_t debut = 0;
  while (debut <= t.size()) {
    std::size_t fin = t.find_first_of(separateurs, debut);
    if (fin == std::string_view::npos) fin = t.size();
    if (fin > debut) r.emplace_back(t.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return r;
}

std::string sans_blancs(std::string_view t) {
  const std::size_t d = t.find_first_not_of(' ');
  if (d == std::string_view::npos) return {};
  const std::size_t f = t.find_last_not_of(' ');
  return std::string(t.substr(d, f - d + 1));
}

std::string depuis(std::string_view t, std::size_t n) {
  // std::string::substr throws when the start is past the end; this returns an empty string
  // instead, so names and fields that are too short do no harm to the callers.
  return n < t.size() ? std::string(t.substr(n)) : std::string();
}

std::string nom_de_fichier(std::string_view chemin) {
  const std::size_t b = chemin.rfind('/');
  return std::string(b == std::string_view::npos ? chemin : chemin.substr(b + 1));
}

// The entry's key from its index file's name.
std::string cle_de(std::string_view sorte, std::string_view chemin) {
  // The key is cut by position, not by searching for digits: "abcd123456789.hif" gives "123456789"
  // and "abcde012.hil" gives "012". A change in how index files are named must be matched here. An
  // unknown sorte gives an empty key.
  const std::string nom = nom_de_fichier(chemin);
  const std::size_t point = nom.rfind('.');
  const std::string sans_ext = nom.substr(0, point);
  // An invoice number imposed by an acts file may be longer than the counter's nine digits: the
  // key is the whole number, or no row could find its files again.
  if (sorte == "hif") return depuis(sans_ext, 4).substr(0, 127);
  if (sorte == "hil") return depuis(nom, 5).substr(0, 3);
  if (sorte == "hip") return depuis(sans_ext, 4).substr(0, 127);
  if (sorte == "his") return depuis(nom, 2).substr(0, 9);
  if (sorte == "hir") return depuis(nom, 27).substr(0, 5);
  return {};
}

// The lot index of a lot entry: its own file, or the global descriptor.
std::string index_lot(const char* chemin) {
  // NommerDescripteurGlobal is given a writable buffer and its size, so the path is copied first.
  // The caller's name stays intact and can still serve to derive the key.
  char c[kTailleCheminDescripteur];
  std::snprintf(c, sizeof c, "%s", chemin);
  NommerDescripteurGlobal(c, sizeof c, ".hil");
  return c;
}

// The whole entry of one index file into the window.
void ecrire_entree(int64_t fenetre, std::string_view sorte, const char* chemin,
                   std::vector<char>& travail) {
  // Dispatches on sorte and ends each entry with a newline. Lots and payments write a first row,
  // then their list, and return early because they have already placed their own newlines. Any
  // sorte not named here is written as a claim.
  const std::string cle = cle_de(sorte, chemin);
  const int32_t taille = static_cast<int32_t>(travail.size());
  int32_t suite = 0;
  if (sorte == "hif") {
    HistoriqueLigne_Ecrire(fenetre, cle.c_str(), chemin);
  } else if (sorte == "hil") {
    // The key comes from the listed path, whereas the values are read from the index that
    // index_lot returns, which may be another file.
    const std::string index = index_lot(chemin);
    HistoriqueLigne_Ecrire(fenetre, cle.c_str(), index.c_str());
    Fen_AjouterChaine(fenetre, "\n");
    suite = HistoriqueLigne_EcrireListe(fenetre, cle.c_str(), index.c_str(), travail.data(), taille);
    // A return of 0 means that no list line was written; a newline here would then leave an empty
    // line in the window.
    if (suite > 0) Fen_AjouterChaine(fenetre, "\n");
    return;
  } else if (sorte == "hip") {
    HistoriqueLigne_EcrirePaiement(fenetre, cle.c_str(), chemin);
    Fen_AjouterChaine(fenetre, "\n");
    suite = HistoriqueLigne_EcrireDetailsPaiement(fenetre, cle.c_str(), chemin, travail.data(),
                                                  taille, nullptr);
    if (suite > 0) Fen_AjouterChaine(fenetre, "\n");
    return;
  } else if (sorte == "his") {
    ligne_pj().en_place()(fenetre, cle.c_str(), chemin);
  } else {
    HistoriqueLigne_EcrireReclamation(fenetre, cle.c_str(), chemin);
  }
  Fen_AjouterChaine(fenetre, "\n");
}

bool cache_present(const char* dossier) { return Cache_Actif() != 0 && Cache_Existe(dossier); }

// An absent value counts as no error, and only the first character is compared: "0" is fine, "12"
// is an error.
bool en_erreur(const std::string& v) { return !v.empty() && v[0] != '0'; }
// An absent answer is not a refusal; any answer that does not begin with 'O' is.
bool retour_refuse(const std::string& v) { return !v.empty() && v[0] != 'O'; }

// Adapter without the filter parameter, so that the function fits the liste_paiement member set in
// HistoriqueListe_Installer.
int32_t lister_paiements_sans_filtre(int64_t fenetre, const char* cle, const char* index,
                                     char* tampon, int32_t taille) {
  return HistoriqueLigne_EcrireDetailsPaiement(fenetre, cle, index, tampon, taille, nullptr);
}

// A blank stands in for a missing character, which keeps a short or empty date at full width with
// its slashes in place.
char car(std::string_view t, std::size_t i) { return i < t.size() ? t[i] : ' '; }

}  // namespace

std::optional<std::vector<std::string>> Historique_NomsIndex(const char* dossier,
                                                            std::string_view sorte) {
  // The array is too large for the stack. The nothrow form gives null on failure, which becomes
  // nullopt; callers can thus tell a memory failure from a folder with no entries, which gives an
  // empty vector.
  std::unique_ptr<char[][kTailleLigneListe]> lignes(
      new (std::nothrow) char[kNombreMaxNoms][kTailleLigneListe]);
  if (!lignes) return std::nullopt;
  try {
    const std::string motif = "*." + std::string(sorte);
    // Capped at the array's rows, so a larger returned count cannot make the copy below read past
    // the end.
    int32_t n = std::min<int32_t>(
        ListerRepertoire(lignes.get(), dossier, kNombreMaxNoms, motif.c_str()), kNombreMaxNoms);
    // Lots can be found another way: when no .hil file matches, the names come from the global
    // descriptor walk instead.
    if (n == 0 && sorte == "hil") {
      n = std::min<int32_t>(
          DescripteurGlobal_Parcourir(lignes.get(), dossier, kNombreMaxNoms, ".hil"),
          kNombreMaxNoms);
    }
    std::vector<std::string> noms(lignes.get(), lignes.get() + n);
    // The listing order is the byte order of these names, since the listing functions write
    // entries in the order of this vector.
    std::sort(noms.begin(), noms.end());
    return noms;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Unlike decouper, this keeps empty fields, since callers rely on their rank: "a//b" gives "a", ""
// and "b". There is at least one field even for an empty text, which lets
// HistoriqueLigne_EcrireDetailsPaiement read f[0] without a test.
std::vector<std::string> Historique_Champs(std::string_view t, char separateur) {
  std::vector<std::string> r;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = t.find(separateur, debut);
    r.emplace_back(t.substr(debut, fin == std::string_view::npos ? std::string_view::npos
                                                                 : fin - debut));
    if (fin == std::string_view::npos) break;
    debut = fin + 1;
  }
  return r;
}

std::string Historique_LireCle(const char* section, const char* cle, const char* index,
                               std::size_t taille) {
  // One byte more than taille leaves room for the terminating zero, so a value of exactly taille
  // characters comes back whole and a longer one is cut. A missing key yields an empty string,
  // which the row writers take as "leave this item out".
  std::string v(taille + 1, '\0');
  const int32_t n = GetPrivateProfileString(section, cle, "", v.data(),
                                            static_cast<uint32_t>(v.size()), index);
  v.resize(static_cast<std::size_t>(std::clamp<int32_t>(n, 0, static_cast<int32_t>(taille))));
  return v;
}

// Expects year, month, day without separators: "20240315" becomes "15/03/2024".
std::string Historique_DateLongue(std::string_view d) {
  std::string r;
  r += car(d, 6); r += car(d, 7); r += '/';
  r += car(d, 4); r += car(d, 5); r += '/';
  for (std::size_t i = 0; i < 4; ++i) r += car(d, i);
  return r;
}

// Same input with a two-digit year: "20240315" becomes "15/03/24".
std::string Historique_DateCourte(std::string_view d) {
  std::string r;
  r += car(d, 6); r += car(d, 7); r += '/';
  r += car(d, 4); r += car(d, 5); r += '/';
  r += car(d, 2); r += car(d, 3);
  return r;
}

// Only invoices get the lot date, the DansFSE column and the attachment block. They are padded to
// fixed widths even when their keys are missing, so that the columns line up from row to row.
void HistoriqueLigne_Ecrire(int64_t fenetre, const char* cle, const char* index) {
  std::string l = debut_ligne(cle, index);
  if (finit_par(index, ".hif")) {
    const std::string date_lot = cle_lue(cle, "Date_lotFSE", index, 63);
    const std::string dans = cle_lue(cle, "DansFSE", index, 15);
    l += "\xFF\x8F" + colonne(date_lot, 8) + "\xFF\x8E" + colonne(dans, 3) + " ";
    l += bloc_pj(index);
  }
  const std::string info = info_lue(cle, index);
  if (!info.empty()) l += "\xFF\x80\x4E" + info_reecrite(info, '\x2F');
  ecrire(fenetre, l);
}

// Error variant of the row: it leaves out the lot and attachment columns, gives later Info
// sequences another final byte, and adds the refusal text when there is one.
void HistoriqueLigne_EcrireErreur(int64_t fenetre, const char* cle, const char* index) {
  std::string l = debut_ligne(cle, index);
  const std::string info = info_lue(cle, index);
  if (!info.empty()) l += "\xFF\x80\x4E" + info_reecrite(info, '\x34');
  const std::string refus = cle_lue("Tarification", "Libelle_refus", index, 255);
  if (!refus.empty()) l += " - " + refus;
  ecrire(fenetre, l);
}

// Returns the number of lines written, 0 meaning that the window was not touched. The text has no
// final newline, so the caller adds one when the result is positive.
int32_t HistoriqueLigne_EcrireListe(int64_t fenetre, const char* cle, const char* index,
                                    char* tampon, int32_t taille) {
  if (tampon == nullptr || taille <= 0) return 0;
  const int32_t n = GetPrivateProfileString(cle, "Liste", "", tampon,
                                            static_cast<uint32_t>(taille), index);
  const auto ids = decouper(std::string_view(tampon, static_cast<std::size_t>(std::max(n, 0))),
                            "+,");
  if (ids.empty()) return 0;
  std::string l = "\xFF\x80\x3B\xFF\xA8 n\xB0 \xFF\x80\x42";
  int32_t lignes = 1;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Ten identifiers to a line: with 12 of them, the break falls before index 10 and the function
    // returns 2. The break replaces the dash, so no line begins or ends with one.
    if (i > 0 && i % 10 == 0) {
      l += "\n\xFF\x80\x42";
      ++lignes;
    } else if (i > 0) {
      l += " - ";
    }
    l += ids[i];
  }
  ecrire(fenetre, l);
  return lignes;
}

void HistoriqueLigne_EcrirePaiement(int64_t fenetre, const char* cle, const char* index) {
  std::string l = std::string(cle) + "  ";
  const std::string date = cle_lue(cle, "Date", index, 12);
  if (!date.empty()) l += "\xFF\x80\x42" + date_courte(date);
  const std::string virement = cle_lue(cle, "Virement", index, 64);
  if (!virement.empty()) l += "\xFF\x80\x5C" + virement;
  std::string info = cle_lue(cle, "Info", index, 255);
  if (!info.empty()) {
    // Here only the first sequence of Info has its third byte changed; info_reecrite is not used,
    // so later sequences and words remain.
    const std::size_t p = info.find(kFF);
    if (p != std::string::npos && p + 2 < info.size()) info[p + 2] = '\x34';
    l += "\xFF\x80\xB6" + info;
  }
  ecrire(fenetre, l);
}

// Writes one line per element of Liste and returns how many were written. A filter may be null;
// when given, a nonzero answer skips the element.
int32_t HistoriqueLigne_EcrireDetailsPaiement(int64_t fenetre, const char* cle, const char* index,
                                              char* tampon, int32_t taille, FiltrePaiement filtre) {
  if (tampon == nullptr || taille <= 0) return 0;
  const int32_t n = GetPrivateProfileString(cle, "Liste", "", tampon,
                                            static_cast<uint32_t>(taille), index);
  const auto elements = decouper(std::string_view(tampon, static_cast<std::size_t>(std::max(n, 0))), "+");
  const auto identifications = decouper(cle_lue(cle, "Identification", index, 65534), "+");
  std::string texte;
  int32_t ecrits = 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::string& e = elements[i];
    if (filtre != nullptr && filtre(e.c_str())) continue;
    if (ecrits > 0) texte += '\n';
    texte += "\xFF\x80\x26\xFF\xA8\xFF\x80\x2C" + e.substr(0, 9);
    if (!identifications.empty()) {
      // When there are fewer identifications than elements, the last one serves for the rest: with
      // 3 elements and 1 identification, index 0 is used three times. The rank counts skipped
      // elements too, so filtering does not shift the pairing.
      const std::string& id = identifications[std::min(i, identifications.size() - 1)];
      std::vector<std::string> f;
      for (const auto& c : Historique_Champs(id, '/')) f.push_back(sans_blancs(c));
      const std::string f0 = f[0];
      texte += "\xFF\x80\x42";
      // The first two characters of each field are a prefix that is not shown. An eight-character
      // field is laid out as a date: "xx240315" gives "24/03/15"; another length is shown from its
      // third character on.
      texte += f0.size() == 8 ? f0.substr(2, 2) + "/" + f0.substr(4, 2) + "/" + f0.substr(6, 2)
                              : depuis(f0, 2);
      const std::string f1 = f.size() > 1 ? f[1] : std::string();
      texte += "\xFF\x80\x6A" + depuis(f1, 2);
      // A second field of exactly two characters is a prefix without a value. If there are at
      // least six fields, the sixth then supplies the last column; otherwise the third does, or
      // nothing when it is absent.
      const std::string f3 = f1.size() == 2 && f.size() >= 6 ? f[5] : (f.size() > 2 ? f[2] : "");
      texte += "\xFF\x80\x92" + depuis(f3, 2);
    }
    texte += "\xFF\x80\xD4" + depuis(e, 11);
    ++ecrits;
  }
  ecrire(fenetre, texte);
  return ecrits;
}

// The keys are tested by precedence: an Erreur value decides before Envoi, and Envoi before Date.
// The comparison is with the whole text "0", so "00" gives 0x96, unlike in en_erreur.
uint8_t Reclamation_Etat(const char* cle, const char* index) {
  const std::string erreur = cle_lue(cle, "Erreur", index, 15);
  if (!erreur.empty()) return erreur == "0" ? 0x94 : 0x96;
  if (!cle_lue(cle, "Envoi", index, 15).empty()) return 0x98;
  if (!cle_lue(cle, "Date", index, 12).empty()) return 0xA0;
  return 0x84;
}

void HistoriqueLigne_EcrireReclamation(int64_t fenetre, const char* cle, const char* index) {
  std::string l = std::string(cle) + "  ";
  l += kFF;
  l += static_cast<char>(Reclamation_Etat(cle, index));
  const std::string date = cle_lue(cle, "Date", index, 12);
  if (!date.empty()) l += "\xFF\x80\x3B" + date_longue(date);
  const std::string facture = cle_lue(cle, "Facture", index, 9);
  if (!facture.empty()) l += "\xFF\x80\x4E" + facture;
  const std::string info = cle_lue(cle, "Info", index, 255);
  if (!info.empty()) l += "\xFF\x80\x64" + info;
  ecrire(fenetre, l);
}

// The cache is found by folder alone, so once it exists sorte no longer affects the result.
// Returns 1 for a null or overlong sorte and when the names cannot be collected.
int32_t Historique_Lister(int64_t fenetre, const char* dossier, const char* sorte) {
  if (sorte == nullptr || std::strlen(sorte) > 3) return 1;
  if (cache_present(dossier)) return Cache_Charger(fenetre, dossier);
  const auto noms = Historique_NomsIndex(dossier, sorte);
  if (!noms) return 1;
  // One work buffer is shared by all entries; each list read overwrites it, so nothing may be kept
  // in it from one entry to the next.
  std::vector<char> travail(65535);
  for (const auto& nom : *noms) ecrire_entree(fenetre, sorte, nom.c_str(), travail);
  return Cache_Enregistrer(fenetre, dossier);
}

// Neither reads nor writes the cache: a cached error list would be served by Historique_Lister as
// the folder's full listing. A sorte other than "hif" and "hil" gives 0 with nothing written.
int32_t Historique_ListerErreurs(int64_t fenetre, const char* dossier, const char* sorte) {
  if (sorte == nullptr || std::strlen(sorte) > 3) return 1;
  const std::string_view s(sorte);
  if (s != "hif" && s != "hil") return 0;
  const auto noms = Historique_NomsIndex(dossier, sorte);
  if (!noms) return 1;
  for (const auto& nom : *noms) {
    const std::string cle = cle_de(s, nom);
    if (s == "hif") {
      const char* index = nom.c_str();
      const char* c = cle.c_str();
      // One of the four conditions is enough: an ErreurFSE of "0" with a RetourFSE of "N" still
      // lists the invoice.
      if (en_erreur(cle_lue(c, "ErreurFSE", index, 15)) ||
          en_erreur(cle_lue(c, "ErreurDRE", index, 15)) ||
          retour_refuse(cle_lue(c, "RetourFSE", index, 15)) ||
          retour_refuse(cle_lue(c, "RetourDRE", index, 15))) {
        HistoriqueLigne_EcrireErreur(fenetre, c, index);
        Fen_AjouterChaine(fenetre, "\n");
      }
    } else {
      const std::string index = index_lot(nom.c_str());
      if (en_erreur(cle_lue(cle.c_str(), "Erreur", index.c_str(), 15))) {
        HistoriqueLigne_Ecrire(fenetre, cle.c_str(), index.c_str());
        Fen_AjouterChaine(fenetre, "\n");
      }
    }
  }
  return 0;
}

// Writes archived invoices first, then those lying in the folder, and saves both as one cache.
// Since the cache is tried first, it must be deleted before a fresh listing can be made.
int32_t Historique_ListerAvecArchives(int64_t fenetre, const char* dossier) {
  if (cache_present(dossier)) return Cache_Charger(fenetre, dossier);
  const auto archives = Historique_NomsIndex(dossier, "tar");
  if (!archives) return 1;
  std::string prive = std::string(dossier) + "/.archivesXXXXXX";
  // mkdtemp replaces the six X in place, hence the writable string. If it fails, the archives are
  // skipped and the folder's own files are still listed.
  if (!archives->empty() && ::mkdtemp(prive.data()) != nullptr) {
    for (const auto& a : *archives) {
      const int32_t archive = Fichier_Ouvrir(a.c_str(), 1, 0);
      if (archive < 0) continue;
      char extrait[kTailleLigneListe];
      while (Tar_ExtraireMasque(prive.c_str(), archive, "*.hif", extrait, sizeof extrait) == 1) {
        const std::string cle = cle_de("hif", extrait);
        HistoriqueLigne_Ecrire(fenetre, cle.c_str(), extrait);
        Fen_AjouterChaine(fenetre, "\n");
        // Each extracted file goes as soon as its row is written. This keeps one at a time on disk
        // and leaves the directory empty, which rmdir below requires.
        std::remove(extrait);
      }
      Fichier_Fermer(archive);
    }
    ::rmdir(prive.c_str());
  }
  const auto noms = Historique_NomsIndex(dossier, "hif");
  if (!noms) return 1;
  for (const auto& nom : *noms) {
    const std::string cle = cle_de("hif", nom);
    HistoriqueLigne_Ecrire(fenetre, cle.c_str(), nom.c_str());
    Fen_AjouterChaine(fenetre, "\n");
  }
  return Cache_Enregistrer(fenetre, dossier);
}

int32_t Historique_Reconstruire(int64_t, const char* dossier) {
  const std::string sauvegarde = std::string(dossier != nullptr ? dossier : "") + "bak";
  // Must come before the listing: Historique_ListerAvecArchives would otherwise reload the
  // existing cache instead of reading the files. The suffix is joined as is, so "/h/" gives
  // "/h/bak" but "/h" gives "/hbak".
  CacheHistorique_Supprimer(sauvegarde.c_str());
  // Window -1 receives the text only so that the listing can save it as the cache; it is closed
  // whatever the listing returned.
  if (Fen_Ouvrir(-1) != 0) return 1;
  const int32_t r = Historique_ListerAvecArchives(-1, sauvegarde.c_str());
  Fen_Fermer(-1);
  return r;
}

namespace {

// The claim report's line, built in the scratch window and taken back into 256 bytes: a longer
// line is cut at 255 bytes.
std::string ligne_reclamation(const char* index, const char* cle) {
  if (Fen_Ouvrir(-1) != 0) return {};
  HistoriqueLigne_EcrireReclamation(-1, cle, index);
  const auto l = Historique_LignesFenetre(-1);
  Fen_Fermer(-1);
  return l.empty() ? std::string() : l[0].substr(0, 255);
}

// The window the claim operations hold the cache in (the cache layer's handle -n).
constexpr int32_t kFenetreReclamations = 3;

}  // namespace

// Returns 0 when the line is added or caching is off, 2 when the folder has no cache yet, and 1
// when opening or closing the cache fails.
int32_t CacheHistorique_AjouterReclamation(const char* dossier, const char* index,
                                           const char* cle) {
  if (Cache_Actif() == 0) return 0;
  if (!Cache_Existe(dossier)) return 2;
  const std::string ligne = ligne_reclamation(index, cle) + "\n";
  if (Cache_Ouvrir(kFenetreReclamations, dossier) != 0) {
    Fen_Fermer(-kFenetreReclamations);
    return 1;
  }
  Fen_AjouterTexte(-kFenetreReclamations, ligne.data(), static_cast<int64_t>(ligne.size()));
  return Cache_Fermer(kFenetreReclamations, dossier) == 0 ? 0 : 1;
}

// Rewrites one claim in the cache, keeping its place. A missing cache or an absent key gives 0, as
// there is nothing to replace.
int32_t CacheHistorique_RemplacerEntree(const char* dossier, const char* index, const char* cle) {
  if (Cache_Actif() == 0 || !Cache_Existe(dossier)) return 0;
  if (Cache_Ouvrir(kFenetreReclamations, dossier) != 0) {
    Fen_Fermer(-kFenetreReclamations);
    return 1;
  }
  auto lignes = Historique_LignesFenetre(-kFenetreReclamations);
  const std::string_view c(cle != nullptr ? cle : "");
  const auto debut = std::find_if(lignes.begin(), lignes.end(), [&](const std::string& l) {
    return l.compare(0, c.size(), c) == 0;
  });
  if (debut == lignes.end()) {
    Fen_Fermer(-kFenetreReclamations);
    return 0;
  }
  // An entry is its first line plus the following lines that begin with 0xFF, as the list lines
  // do. The cast is needed because a signed char holding that byte compares as -1, not 0xFF.
  auto fin = debut + 1;
  while (fin != lignes.end() && !fin->empty() && static_cast<uint8_t>((*fin)[0]) == 0xFF) ++fin;
  // erase returns the position after the removed lines, valid for the insert that follows; the
  // iterators debut and fin no longer are.
  const auto place = lignes.erase(debut, fin);
  lignes.insert(place, ligne_reclamation(index, cle));
  // The window is emptied and refilled from the vector; without this step the new lines would be
  // added after the old ones.
  Fen_Vider(-kFenetreReclamations);
  for (const auto& l : lignes) ecrire(-kFenetreReclamations, l + "\n");
  return Cache_Fermer(kFenetreReclamations, dossier) == 0 ? 0 : 1;
}

std::vector<std::string> Historique_LignesFenetre(int64_t fenetre) {
  std::vector<std::string> l;
  const int32_t n = Fen_NombreLignes(fenetre);
  // Fen_Ligne takes no window argument, so the lock decides which window is read and must be held
  // during the loop. A failed lock gives an empty result, like an empty window.
  if (n <= 0 || Fen_Verrouiller(fenetre) != 0) return l;
  for (int32_t i = 0; i < n; ++i) l.emplace_back(Fen_Ligne(i) != nullptr ? Fen_Ligne(i) : "");
  Fen_Deverrouiller();
  // Text ending in a newline counts an empty last line. Dropping it stops
  // CacheHistorique_RemplacerEntree from adding one more blank line at each rewrite.
  if (!l.empty() && l.back().empty()) l.pop_back();
  return l;
}

EcrivainLignePJ HistoriqueListe_DefinirLignePJ(EcrivainLignePJ ecrivain) {
  return ligne_pj().installer(ecrivain);
}

namespace {

// The web history pages of commands 100, 104 and 109 load the tables of the working
// directories that the history windows list: invoices "FSE", lots "Lots", payment statements
// "ARL". Each loader answers 0 once the history table holds the page's rows, 1 when the page is
// not to be shown.
std::string repertoire_page(const char* cle) {
  char d[1024];
  Chemin_RepertoireTravail(cle, d, sizeof d);
  return d;
}

// An invoice or lot number as a page link returns it: a bare name of letters and digits, so
// that no text of a URL reaches a path.
bool numero_page(const char* numero) {
  // Accepts 1 to 16 characters: the seventeenth makes the test at n == 16 fail. The cast to
  // unsigned char is required, since isalnum is undefined for negative values other than EOF.
  if (numero == nullptr || numero[0] == '\0') return false;
  std::size_t n = 0;
  for (; numero[n] != '\0'; ++n)
    if (n == 16 || std::isalnum(static_cast<unsigned char>(numero[n])) == 0) return false;
  return true;
}

int32_t page_lots(int64_t) {
  // The table loader answers 1 on success whereas a page loader answers 0, hence the inversion
  // here and in the loaders below.
  return HistoriqueLots_Charger(repertoire_page("Lots").c_str(), 0, 1) == 1 ? 0 : 1;
}

// A lot's invoices: the lot's row found by its number among the lots, then the rows of the
// invoice history (as the invoice page lists them) of the identifiers of its list.
int32_t page_factures_lot(int64_t, const char* lot) {
  if (!numero_page(lot)) return 1;
  const std::string lots = repertoire_page("Lots");
  HistoriqueLots_Charger(lots.c_str(), 1, 0);
  const Tableau* numeros = TableHistorique_Lire();
  // Rank counted from 1, so that 0 can mean not found; the loop stops at the first match.
  int32_t rang = 0;
  for (int32_t i = 0; numeros != nullptr && i < numeros->nombre && rang == 0; ++i)
    if (Tableau_Cellule(numeros, i, 0) == lot) rang = i + 1;
  if (rang == 0 || HistoriqueLots_ChargerFactures(lots.c_str(), rang) == 0) return 1;
  // The list cell of the lot's row: identifiers joined by '+'.
  const std::string liste = "+" + std::string(Tableau_Cellule(TableHistorique_Lire(), 0, 5)) + "+";
  // This load reuses the history table, so the lot's list had to be copied into a string
  // beforehand.
  HistoriqueFactures_Charger(repertoire_page("FSE").c_str());
  const Tableau* factures = TableHistorique_Lire();
  std::vector<std::vector<std::string>> lignes;
  for (int32_t i = 0; factures != nullptr && i < factures->nombre; ++i) {
    const std::string identifiant(Tableau_Cellule(factures, i, 0));
    // The plus signs on both sides force a whole match: in "+12+34+", "+34+" is found but "+3+" is
    // not.
    if (identifiant.empty() || liste.find("+" + identifiant + "+") == std::string::npos) continue;
    // The cells are copied as strings because factures points to the history table, which is
    // renewed below before these rows are put in it.
    std::vector<std::string>& l = lignes.emplace_back();
    for (int32_t c = 0; c < Tableau_NombreCellules(factures, i); ++c)
      l.emplace_back(Tableau_Cellule(factures, i, c));
  }
  Tableau* table = TableHistorique_Renouveler();
  if (table == nullptr) return 1;
  for (const auto& l : lignes) Tableau_AjouterLigne(table, l);
  return 0;
}

int32_t page_factures(int64_t) {
  return HistoriqueFactures_Charger(repertoire_page("FSE").c_str()) == 1 ? 0 : 1;
}

// One invoice: its detailed row with the cells of its lots.
int32_t page_facture(int64_t, const char* facture) {
  if (!numero_page(facture)) return 1;
  return HistoriqueFactures_ChargerDetail(repertoire_page("FSE").c_str(), facture) == 1 ? 0 : 1;
}

int32_t page_paiements(int64_t) {
  return HistoriquePaiements_Charger(repertoire_page("ARL").c_str(), 1) == 1 ? 0 : 1;
}

// The table the page shows, as Export_debug.csv of the interface directory.
int32_t page_exporter(int64_t) { return Tableau_ExporterCSV(TableHistorique_Lire()) == 1 ? 0 : 1; }

}  // namespace

void HistoriqueListe_Installer() {
  EcrivainsHistorique e;
  e.ligne = HistoriqueLigne_Ecrire;
  e.liste = HistoriqueLigne_EcrireListe;
  e.ligne_paiement = HistoriqueLigne_EcrirePaiement;
  e.liste_paiement = lister_paiements_sans_filtre;
  // Gives the cache module the same row writers as the listings use, so it can produce lines of
  // the same form.
  Cache_DefinirEcrivains(e);
  // The set in place first: installing a member left null would put its fallback back.
  ServicesCommandesLots s = CommandesLots_DefinirServices(ServicesCommandesLots{});
  s.Historique_Lister = Historique_Lister;
  s.Historique_Reconstruire = Historique_Reconstruire;
  // These wrappers drop the window argument, which the table loaders do not take, and turn their 1
  // for success into 0.
  s.HistoriqueFactures_Charger = [](int64_t, const char* d) {
    return HistoriqueFactures_Charger(d) == 1 ? 0 : 1;
  };
  s.HistoriqueLots_Charger = [](int64_t, const char* d) {
    return HistoriqueLots_Charger(d, 0, 1) == 1 ? 0 : 1;
  };
  s.HistoriquePaiements_Charger = [](int64_t, const char* d) {
    return HistoriquePaiements_Charger(d, 1) == 1 ? 0 : 1;
  };
  // The invoice history of the folder as Historique.csv.
  s.Historique_ExporterCSV = [](int64_t, const char* d) {
    return HistoriqueFactures_ExporterCSV(d) == 1 ? 0 : 1;
  };
  CommandesLots_DefinirServices(s);
  // Same exchange as above: an empty set is installed to obtain the current one, the members below
  // are replaced, and the second call puts the whole set in place with its other members
  // preserved.
  ServicesPagesResultats pages = PagesResultats_Installer(ServicesPagesResultats{});
  pages.HistoriqueLots_Charger = page_lots;
  pages.HistoriqueLots_ChargerFactures = page_factures_lot;
  pages.HistoriqueFactures_Charger = page_factures;
  pages.HistoriqueFactures_ChargerLignes = page_facture;
  pages.HistoriquePaiements_Charger = page_paiements;
  pages.Tableau_ExporterCSV = page_exporter;
  PagesResultats_Installer(pages);
}
