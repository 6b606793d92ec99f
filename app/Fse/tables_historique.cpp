/*
 * Fills the shared history table with rows of invoices, lots and payments taken from a directory's
 * index files. The invoice and lot lists prefer the lines of the listing cache and fall back to
 * the index files one by one when it cannot be loaded; both ways have to put the same data in the
 * same cells. Detailed and summary rows also read the invoice's workspace image, through the
 * secondary workspace. Text window -1 is the scratch area in which listings and cache lines are
 * produced, opened and closed around each use. A filler renews the table before adding rows, so
 * text taken from the previous table must be copied first.
 */
#include "tables_historique.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "cache_historique.h"
#include "chaines.h"
#include "chemins.h"
#include "conteneurs.h"
#include "dates_nombres.h"
#include "dossiers.h"
#include "espace_facture.h"
#include "etats.h"
#include "export_json.h"
#include "fenetres_texte.h"
#include "historique_liste.h"
#include "index_lots.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "table_historique.h"

namespace {

using Cellules = std::vector<std::string>;

// Only the first character counts, so "O", "o" and "Oui" all mean yes; a missing key takes the
// default N.
bool parametre_oui(const char* cle) {
  char v[4];
  GetPrivateProfileString(Ini_SectionParametres(), cle, "N", v, sizeof v, Chemin_ProfilPrincipal());
  return v[0] == 'O' || v[0] == 'o';
}

bool existe(const std::string& chemin) {
  struct stat e {};
  return ::stat(chemin.c_str(), &e) == 0;
}

std::string lire(const char* section, const char* cle, const char* index, std::size_t taille) {
  return Historique_LireCle(section, cle, index, taille);
}

// "JJ/MM/AAAA" as "AAAA-MM-JJ" when ISO dates are asked for.
std::string date_affichee(const std::string& jjmmaaaa, bool iso) {
  // "05/03/1962" becomes "1962-03-05". A text shorter than ten characters is returned unchanged,
  // which also keeps substr(6) from throwing.
  if (!iso || jjmmaaaa.size() < 10) return jjmmaaaa;
  return jjmmaaaa.substr(6, 4) + "-" + jjmmaaaa.substr(3, 2) + "-" + jjmmaaaa.substr(0, 2);
}

std::string date_index(const std::string& aaaammjj, bool iso) {
  if (aaaammjj.empty()) return {};
  return date_affichee(Historique_DateLongue(aaaammjj), iso);
}

// The invoice date of a workspace image: "JJ/MM/AA" (two-digit years below 50 in the 2000s),
// shown as the index dates are; a date already read as AAAAMMJJ is taken as it is.
std::string date_facture(const std::string& date, bool iso) {
  if (date.size() == 8 && date[2] == '/' && date[5] == '/') {
    char aaaammjj[16] = {};
    DateJJMMAAVersAAAAMMJJ(date.c_str(), aaaammjj);
    return date_index(aaaammjj, iso);
  }
  return date_index(date, iso);
}

// Tolerates short lines: a start at or past the end gives "", where substr alone would throw past
// the end, and a count that is too large is cut at the end.
std::string octets(std::string_view l, std::size_t debut, std::size_t n) {
  if (debut >= l.size()) return {};
  return std::string(l.substr(debut, n));
}

// Read as unsigned so that comparisons with 0xFF and 0xB0 hold where char is signed; 0 past the
// end.
uint8_t octet(std::string_view l, std::size_t i) {
  return i < l.size() ? static_cast<uint8_t>(l[i]) : 0;
}

// The name and amount texts that follow a position in a line or an Info text: the name up to
// the next 0xFF or NUL; after the 3-byte sequence there, the amount up to the next 0xFF, NUL or
// blank, without its last character.
void nom_et_montant(std::string_view t, std::string* nom, std::string* montant) {
  // The set's length is given explicitly because it contains a NUL, at which a plain literal would
  // stop.
  const std::size_t fin = t.find_first_of(std::string_view("\xFF\0", 2));
  *nom = std::string(t.substr(0, fin));
  montant->clear();
  // The name may end at a NUL or at the end of the text; then, or when the 3-byte sequence is cut
  // short, the amount stays empty.
  if (fin == std::string_view::npos || t[fin] != '\xFF' || fin + 3 > t.size()) return;
  const std::string_view reste = t.substr(fin + 3);
  const std::size_t f = reste.find_first_of(std::string_view("\xFF\0 ", 3));
  const std::string_view m = reste.substr(0, f);
  // With "25.00E" after the sequence the amount is "25.00"; a single character leaves nothing.
  if (!m.empty()) *montant = std::string(m.substr(0, m.size() - 1));
}

// The items of a '+'-separated list (empty items kept).
std::vector<std::string> champs_plus(const std::string& v) {
  // An empty value means no item at all, not one empty item.
  return v.empty() ? std::vector<std::string>() : Historique_Champs(v, '+');
}

std::string oui_non(bool v) { return v ? "O" : "N"; }

std::string index_facture(const char* dossier, std::string_view id) {
  return thelvane::fse::chemin_dans(dossier, "File" + std::string(id) + ".hif");
}

std::string index_lot(const char* dossier, std::string_view lot) {
  char c[kTailleCheminDescripteur];
  // The path is put in a writable buffer because NommerDescripteurGlobal works on it in place; the
  // result is read from the same buffer.
  std::snprintf(c, sizeof c, "%s", thelvane::fse::chemin_dans(dossier, "File0" + std::string(lot) + ".hil").c_str());
  NommerDescripteurGlobal(c, sizeof c, ".hil");
  return c;
}

std::string repertoire(const char* cle) {
  char r[1024];
  Chemin_RepertoireTravail(cle, r, sizeof r);
  return r;
}

std::vector<std::string> noms_index(const char* dossier, const char* sorte) {
  // A listing that gives no value is handled like a directory without index files.
  auto n = Historique_NomsIndex(dossier, sorte);
  return n ? std::move(*n) : std::vector<std::string>();
}

std::string nom_fichier(const std::string& chemin) {
  const std::size_t b = chemin.rfind('/');
  return b == std::string::npos ? chemin : chemin.substr(b + 1);
}

// The invoice's number from its index file's name "File<number>.hif", whole: a number imposed
// by an acts file may be longer than the nine digits of the counter.
std::string id_facture(const std::string& chemin) {
  const std::string nom = nom_fichier(chemin);
  const std::size_t point = nom.rfind('.');
  // In "File000000123.hif" the dot is at 13, so 13 − 4 = 9 characters are taken from position 4:
  // "000000123". "File.hif", with its dot at 4, has no number and gives "".
  return nom.size() > 4 && point != std::string::npos && point > 4 ? nom.substr(4, point - 4)
                                                                  : "";
}

// The cache of the directory loaded into window -1, made first from the working directory of
// its kind when the directory has none; nothing when no cache can be had.
std::optional<std::vector<std::string>> lignes_cache(const char* dossier, const char* sorte,
                                                     const char* cle_repertoire) {
  // The listing is run to have the cache made; the lines it writes to the window are dropped. The
  // cache is tested again below, since making it may not have succeeded.
  if (!Cache_Existe(dossier)) {
    Fen_Ouvrir(-1);
    Historique_Lister(-1, repertoire(cle_repertoire).c_str(), sorte);
    Fen_Fermer(-1);
  }
  if (Cache_Actif() == 0 || !Cache_Existe(dossier)) return std::nullopt;
  Fen_Ouvrir(-1);
  std::optional<std::vector<std::string>> r;
  // Cache_Charger returns 0 on success. A cache loaded without lines gives an empty vector, which
  // callers take as a valid empty list; nullopt is what sends them to the index files.
  if (Cache_Charger(-1, dossier) == 0) r = Historique_LignesFenetre(-1);
  Fen_Fermer(-1);
  return r;
}

// The settings are read from the profile each time an object is built, so a change shows from the
// next call on; one object keeps a whole load consistent.
struct ReglagesAffichage {
  bool iso = parametre_oui("Iso_date");
  bool virgule = parametre_oui("Dec_virgule");
};

// With `toutes`, each dot becomes a comma, as needed for a list of amounts: "12.50+3.00" gives
// "12,50+3,00". Without it only the first dot changes.
std::string virgule(std::string v, bool actif, bool toutes) {
  if (!actif) return v;
  for (char& c : v) {
    if (c != '.') continue;
    c = ',';
    if (!toutes) break;
  }
  return v;
}

// An invoice row from its index file (9 cells, or the 6 of the short form).
Cellules ligne_facture_index(const char* dossier, const std::string& chemin, bool iso,
                             bool courte) {
  const std::string id = id_facture(chemin);
  const char* s = id.c_str();
  const char* f = chemin.c_str();
  char info[256];
  const int32_t n = Ini_LireBrouille(s, "Info", "", info, sizeof info, f);
  std::string nom, montant;
  // The clamp keeps the view inside the 256-byte buffer and turns a negative result into an empty
  // text.
  nom_et_montant(std::string_view(info, static_cast<std::size_t>(std::clamp(n, 0, 255))), &nom,
                 &montant);
  Cellules c{id, date_index(lire(s, "Date", f, 12), iso), nom, montant};
  const std::string travail = index_facture(dossier, id);
  if (existe(travail)) {
    c.push_back(std::to_string(Etat_NumeroFacture(Facture_EtatFSE(s, travail.c_str()))));
    c.push_back(std::to_string(Etat_NumeroFacture(Facture_EtatDRE(s, travail.c_str()))));
  }
  if (courte) return c;
  // On an empty string, [0] is the terminating NUL, so a missing key reads as N.
  c.push_back(oui_non(lire("Remboursement", "Tiers_payant_partie_obligatoire", f, 15)[0] == 'O'));
  c.push_back(oui_non(lire("Remboursement", "Tiers_payant_partie_complementaire", f, 15)[0] == 'O'));
  const std::string date_lot = lire(s, "Date_lotFSE", f, 63);
  // The day of the lot, then the DansFSE text: a date of "202606111200" contributes "20260611". A
  // cached line is cut the same way, from its bytes 35 and 45. Without a lot date the cell is
  // empty whatever DansFSE holds.
  c.push_back(date_lot.empty() ? std::string() : date_lot.substr(0, 8) + lire(s, "DansFSE", f, 3));
  return c;
}

bool masque_accepte(const std::string& nom, const char* masque, int32_t longueur) {
  // No mask, or a length of zero or less, accepts every name; this is how the unfiltered loads
  // share the filtered code.
  if (longueur <= 0 || masque == nullptr) return true;
  return Chaine_EgaleMasqueEtoile(nom.data(), nom.size(), masque,
                                  static_cast<uint64_t>(longueur)) != 0;
}

// Returns 1 even when no table could be made; callers see that case as a null
// TableHistorique_Lire().
int32_t charger_factures(const char* dossier, const char* masque, int32_t longueur, bool courte) {
  Tableau* t = TableHistorique_Renouveler();
  if (t == nullptr) return 1;
  const ReglagesAffichage r;
  if (auto cache = lignes_cache(dossier, "hif", "FSE")) {
    for (const auto& l : *cache) {
      // A line that begins with 0xFF has no invoice number at its head, so it gives no row.
      if (l.empty() || static_cast<uint8_t>(l[0]) == 0xFF) continue;
      Cellules c = LigneHistorique_CellulesFacture(l, r.iso);
      if (!masque_accepte(c[2], masque, longueur)) continue;
      // The mask is tested on the name, cell 2, and the row is then cut to the six cells of the
      // short form.
      if (courte) c.resize(6);
      Tableau_AjouterLigne(t, c);
    }
    return 1;
  }
  for (const auto& chemin : noms_index(dossier, "hif")) {
    const Cellules c = ligne_facture_index(dossier, chemin, r.iso, courte);
    if (masque_accepte(c[2], masque, longueur)) Tableau_AjouterLigne(t, c);
  }
  return 1;
}

int32_t charger_etats(const char* dossier, const char* masque, int32_t longueur) {
  Tableau* t = TableHistorique_Renouveler();
  if (t == nullptr) return 1;
  Fen_Ouvrir(-1);
  Historique_ListerErreurs(-1, repertoire("FSE").c_str(), "hif");
  // The window is closed without its lines being read: the rows below are built from the index
  // files.
  Fen_Fermer(-1);
  const ReglagesAffichage r;
  for (const auto& chemin : noms_index(dossier, "hif")) {
    const std::string id = id_facture(chemin);
    const char* s = id.c_str();
    const char* f = chemin.c_str();
    // Here a missing key is no error; any value that does not start with 0 is one.
    const auto erreur = [&](const char* cle) {
      const std::string v = lire(s, cle, f, 15);
      return !v.empty() && v[0] != '0';
    };
    // A missing answer is not a refusal; a present one is, unless it starts with O. An invoice
    // with ErreurFSE "0" and RetourFSE "N" is therefore listed.
    const auto refus = [&](const char* cle) {
      const std::string v = lire(s, cle, f, 15);
      return !v.empty() && v[0] != 'O';
    };
    if (!(erreur("ErreurFSE") || erreur("ErreurDRE") || erreur("Erreur") || refus("RetourFSE") ||
          refus("RetourDRE")))
      continue;
    Cellules c = ligne_facture_index(dossier, chemin, r.iso, true);
    if (!masque_accepte(c[2], masque, longueur)) continue;
    // A row whose working index does not exist has no state cells; resize pads it with empty ones,
    // so the two sending dates stay cells 6 and 7 and the refusal text cell 8.
    c.resize(6);
    c.push_back(date_index(lire(s, "EnvoiFSE", f, 12), r.iso));
    c.push_back(date_index(lire(s, "EnvoiDRE", f, 12), r.iso));
    const std::string code = lire("Tarification", "Code_refus", f, 15);
    const std::string libelle = lire("Tarification", "Libelle_refus", f, 127);
    c.push_back(code.empty() ? libelle : "[" + code + "] - " + libelle);
    Tableau_AjouterLigne(t, c);
  }
  return 1;
}

// The workspace image of the invoice in the secondary workspace; an image that cannot be read
// gives an empty workspace.
ZonesFacture image(const char* dossier, const char* id) {
  ZonesFacture_SelectionnerSecondaires();
  const int32_t lue = FichierInf_Lire(dossier, id);
  // The zones are copied before the main workspace is selected again, so the result no longer
  // depends on which one is current. No return may be added between the two selections, or later
  // code would work on the secondary workspace.
  ZonesFacture z = lue == 1 ? ZonesFacture_Courantes() : ZonesFacture{};
  ZonesFacture_SelectionnerPrincipales();
  return z;
}

template <std::size_t N>
std::string texte(const char (&champ)[N]) {
  return std::string(ZonesFacture_Texte(champ));
}

// The whole value has to match: "OSKA1", like a missing Type, gives S.
char lettre_type(const std::string& type) {
  if (type == "DEGRADE") return 'G';
  if (type == "DESYNCHRO") return 'D';
  if (type == "MSORB") return 'M';
  if (type == "TLA") return 'T';
  if (type == "OSKA") return 'I';
  return 'S';
}

// Adds to the table's last row, so it has to follow the Tableau_AjouterLigne of the row it
// completes, with no other row added in between. A null or empty table is left alone.
void ajouter_cellule(Tableau* t, const std::string& v) {
  if (t == nullptr || t->nombre == 0) return;
  auto* l = static_cast<ListeChaines*>(Tableau_Lire(t, t->nombre - 1));
  ListeChaines_AjouterN(l, v.data(), static_cast<uint32_t>(v.size()));
}

void cellules_lot(Tableau* t, const char* id, const char* f, bool iso) {
  // Gives six cells, FSE before DRE, from keys such as "DansFSE" and "Date_lotDRE". A missing key
  // still gives its empty cell, so the positions do not move.
  for (const char* part : {"FSE", "DRE"}) {
    const std::string p(part);
    ajouter_cellule(t, lire(id, ("Dans" + p).c_str(), f, 63));
    ajouter_cellule(t, date_index(lire(id, ("Date_lot" + p).c_str(), f, 63), iso));
    ajouter_cellule(t, lire(id, ("NbFact_lot" + p).c_str(), f, 63));
  }
}

std::string montant_deux_decimales(double v) {
  char b[64];
  // Rounds half away from zero before formatting: 0.125 gives 12.5, then 13, then "0.13", where
  // "%.2f" alone commonly gives "0.12".
  const double arrondi = std::round(v * 100.0) / 100.0;
  std::snprintf(b, sizeof b, "%.2f", arrondi);
  return b;
}

Cellules ligne_resume(const char* dossier, const char* id) {
  const ZonesFacture z = image(dossier, id);
  const bool tp_o = texte(z.fse.code_TP_O) == "O";
  const bool tp_c = texte(z.fse.code_TP_C) == "O";
  const std::string montant = texte(z.hon.montant);
  const std::string amo = texte(z.hon.remb_AMO);
  const std::string assure = texte(z.hon.paye_assu);
  std::string amc = "0.00";
  // The complementary part is what remains of the fee: 25.00 − 17.50 − 0.00 = 7.50. Without
  // obligatory third party the AMO amount is not deducted: 30.00 − 9.00 = 21.00. atof reads an
  // empty zone as 0.
  if (tp_c) {
    amc = montant_deux_decimales(std::atof(montant.c_str()) -
                                 (tp_o ? std::atof(amo.c_str()) : 0.0) -
                                 std::atof(assure.c_str()));
  }
  return {id,
          texte(z.fse.fact_date),
          texte(z.benef.nom),
          texte(z.benef.prenom),
          texte(z.benef.date_naissance),
          texte(z.benef.num).substr(0, 15),
          texte(z.assu.regime) + "-" + texte(z.assu.caisse),
          montant,
          tp_o ? amo : "0.00",
          amc,
          assure};
}

}  // namespace

std::string Info_TexteNom(std::string_view info) {
  std::string nom, montant;
  nom_et_montant(info, &nom, &montant);
  return nom;
}

std::string Info_TexteMontant(std::string_view info) {
  std::string nom, montant;
  nom_et_montant(info, &nom, &montant);
  return montant;
}

// The longest invoice number: the nine digits of the counter, or the ten characters an acts
// file may impose.
constexpr std::size_t kCleFactureMax = 10;

std::vector<std::string> LigneHistorique_CellulesFacture(std::string_view l_entiere, bool iso) {
  Cellules c;
  // The line's items stand at fixed places behind a key of nine characters; a longer key (an
  // invoice number imposed by an acts file, ten characters at most) moves them all by its extra
  // length.
  const std::size_t blanc = l_entiere.find(' ');
  // A blank found beyond the tenth character does not end a key; the first nine characters are
  // then taken, or the whole line when it is shorter.
  const std::size_t cle = blanc != std::string_view::npos && blanc <= kCleFactureMax
                              ? blanc
                              : std::min<std::size_t>(9, l_entiere.size());
  c.push_back(std::string(l_entiere.substr(0, cle)));
  // With a ten-character key, l starts at byte 1 of the line: the blank after the key is at byte 9
  // again and the date at byte 23, as for a nine-character key.
  const std::string_view l = cle > 9 ? l_entiere.substr(cle - 9) : l_entiere;
  c.push_back(date_affichee(octets(l, 23, 10), iso));
  // The attachment block: a run of 10-byte cells beginning with FF 8F from byte 49.
  std::size_t p = 49;
  while (p + 1 < l.size() && octet(l, p) == 0xFF && octet(l, p + 1) == 0x8F) p += 10;
  std::string nom, montant;
  // After two attachment cells p is 49 + 20 = 69, and the name starts at 72, behind a 3-byte
  // sequence. With no cell it starts at 52.
  if (p + 3 <= l.size()) nom_et_montant(l.substr(p + 3), &nom, &montant);
  c.push_back(nom);
  c.push_back(montant);
  c.push_back(std::to_string(Etat_NumeroFacture(octet(l, 12))));
  c.push_back(std::to_string(Etat_NumeroFacture(octet(l, 18))));
  // The byte right after each state byte carries the third-party mark: 0xB0 gives the O that a row
  // from an index file takes from the Tiers_payant keys.
  c.push_back(oui_non(octet(l, 13) == 0xB0));
  c.push_back(oui_non(octet(l, 19) == 0xB0));
  // A lot cell of blanks only is the listing's "no lot date": empty, as from the index file.
  std::string lot = octets(l, 35, 8) + octets(l, 45, 3);
  if (lot.find_first_not_of(' ') == std::string::npos) lot.clear();
  c.push_back(lot);
  std::string pj;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t d = 49 + 20 * i;
    // An attachment spans two 10-byte cells. The two leading bytes of each are left out: bytes 2
    // to 5 and 9 come from the first, bytes 2 to 9 from the second, 13 characters in all.
    pj += octets(l, d + 2, 4) + octets(l, d + 9, 1) + octets(l, d + 12, 8);
  }
  // When nothing but blanks is left, find_last_not_of gives npos, and npos + 1 wraps to 0, which
  // erases the whole text.
  pj.erase(pj.find_last_not_of(' ') + 1);
  c.push_back(pj);
  return c;
}

int32_t HistoriqueFactures_Charger(const char* dossier) {
  return charger_factures(dossier, nullptr, 0, false);
}

int32_t HistoriqueFactures_Filtrer(const char* dossier, const char* masque, int32_t longueur) {
  return charger_factures(dossier, masque, longueur, true);
}

int32_t HistoriqueFactures_ChargerEtats(const char* dossier) {
  return charger_etats(dossier, nullptr, 0);
}

int32_t HistoriqueFactures_FiltrerEtats(const char* dossier, const char* masque,
                                        int32_t longueur) {
  return charger_etats(dossier, masque, longueur);
}

int32_t HistoriqueFactures_AjouterLigne(Tableau* table, const char* dossier,
                                        const char* identifiant) {
  const ReglagesAffichage r;
  const ZonesFacture z = image(dossier, identifiant);
  const std::string index = index_facture(dossier, identifiant);
  const char* s = identifiant;
  const char* f = index.c_str();
  std::string routage;
  const std::string adressage = texte(z.benef.adressage);
  if (!adressage.empty()) {
    // For an address "AB-12" the head is "AB"; the cell shows "RO-AB" when the index has no
    // RegroupDRE and "AB" when it has one. Without a dash the whole address is the head.
    const std::string tete = adressage.substr(0, adressage.find('-'));
    routage = lire(s, "RegroupDRE", f, 63).empty() ? "RO-" + tete : tete;
  }
  const std::string fact_date = texte(z.fse.fact_date);
  Cellules c{identifiant,
             lire(s, "Dossier", f, 63),
             fact_date.empty() ? std::string() : date_facture(fact_date, r.iso),
             texte(z.benef.nom),
             texte(z.benef.prenom),
             texte(z.benef.date_naissance),
             texte(z.benef.num).substr(0, 15),
             texte(z.assu.regime) + "-" + texte(z.assu.caisse) + "-" + texte(z.assu.centre),
             routage,
             lettre_type(lire(s, "Type", f, 15)) + texte(z.fse.code_assurance)};
  // The row has to be in the table before the calls below, which complete it as the table's last
  // row.
  Tableau_AjouterLigne(table, c);
  Facture_ExporterJSON(table, f);
  const auto total = [&](const char* cle) {
    const std::string v = lire("Tarification", cle, f, 63);
    return virgule(v.empty() ? "0.00" : v, r.virgule, false);
  };
  // Only a value starting with N or n turns the part off and prints 0.00; a missing key keeps the
  // stored total.
  const auto tiers = [&](const char* cle) {
    const std::string v = lire("Remboursement", cle, f, 15);
    return v.empty() || (v[0] != 'N' && v[0] != 'n');
  };
  ajouter_cellule(table, total("Total_honoraires"));
  ajouter_cellule(table, tiers("Tiers_payant_partie_obligatoire") ? total("Total_AMO") : "0.00");
  ajouter_cellule(table,
                  tiers("Tiers_payant_partie_complementaire") ? total("Total_AMC") : "0.00");
  ajouter_cellule(table, total("Total_assure"));
  const std::string paiement = lire("Tarification", "Paiement", f, 63);
  // Each dot is converted here, not just the first as in the totals.
  ajouter_cellule(table, virgule(paiement.empty() ? "0.00" : paiement, r.virgule, true));
  const std::string mode = lire("Tarification", "Mode_paiement", f, 63);
  // The literal is cut after \xE9 because the a that follows is a hexadecimal digit.
  ajouter_cellule(table, mode.empty() ? std::string("N\xE9""ant") : mode);
  return 1;
}

int32_t HistoriqueFactures_AjouterPrestations(Tableau* table, const char* dossier,
                                              const char* identifiant) {
  const ZonesFacture z = image(dossier, identifiant);
  const std::string index = index_facture(dossier, identifiant);
  const char* f = index.c_str();
  Cellules c{identifiant,
             texte(z.fse.fact_date),
             texte(z.assu.num),
             texte(z.benef.NIR_indiv),
             texte(z.benef.date_naissance),
             texte(z.assu.regime) + "-" + texte(z.assu.caisse) + "-" + texte(z.assu.centre)};
  // Splits at '+' or ',' and keeps empty items, because the three lists are matched by position:
  // "X+" gives "X" and "". An empty value gives no item.
  const auto liste = [&](const char* cle) {
    std::vector<std::string> r;
    const std::string v = lire("Prestation", cle, f, 4095);
    std::size_t d = 0;
    while (d <= v.size() && !v.empty()) {
      std::size_t e = v.find_first_of("+,", d);
      if (e == std::string::npos) e = v.size();
      r.push_back(v.substr(d, e - d));
      d = e + 1;
    }
    return r;
  };
  const auto codes = liste("Code");
  const auto affines = liste("Code_affine");
  const auto dates = liste("Date");
  // Each act takes three cells, and Code decides how many acts there are. With Code "A+B" and
  // Code_affine "0+C" the cells are A, empty, date, then C, B, date: the refined code comes first
  // when there is one. Shorter lists give empty cells.
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::string affine = i < affines.size() ? affines[i] : std::string();
    if (!affine.empty() && affine != "0") {
      c.push_back(affine);
      c.push_back(codes[i]);
    } else {
      c.push_back(codes[i]);
      c.emplace_back();
    }
    c.push_back(i < dates.size() ? dates[i] : std::string());
  }
  Tableau_AjouterLigne(table, c);
  return 1;
}

int32_t HistoriqueFactures_ChargerResume(const char* dossier, const char* identifiant) {
  // This frees the previous table, so `identifiant` must not point into one of its cells.
  Tableau* t = TableHistorique_Renouveler();
  if (t != nullptr && identifiant != nullptr && identifiant[0] != '\0')
    Tableau_AjouterLigne(t, ligne_resume(dossier, identifiant));
  return 1;
}

int32_t HistoriqueFactures_ChargerDetail(const char* dossier, const char* identifiant) {
  // As for the summary, the previous rows are freed here: an identifier read from the table has to
  // be copied by the caller. A null or empty one leaves the new table empty.
  Tableau* t = TableHistorique_Renouveler();
  if (t == nullptr || identifiant == nullptr || identifiant[0] == '\0') return 1;
  HistoriqueFactures_AjouterLigne(t, dossier, identifiant);
  const std::string index = index_facture(dossier, identifiant);
  cellules_lot(t, identifiant, index.c_str(), ReglagesAffichage{}.iso);
  return 1;
}

int32_t HistoriqueFactures_ChargerLignes(const char* dossier, int32_t premiere, int32_t derniere) {
  // The identifier at row `premiere` of the current table is copied before the renewal frees it;
  // it is the only thing left to show if the cache proves unreadable.
  const std::string precedent =
      premiere >= 1 && TableHistorique_Lire() != nullptr &&
              TableHistorique_Lire()->nombre >= premiere
          ? std::string(Tableau_Cellule(TableHistorique_Lire(), premiere - 1, 0))
          : std::string();
  std::optional<std::vector<std::string>> lignes;
  bool illisible = false;
  if (Cache_Actif() != 0 && Cache_Existe(dossier)) {
    Fen_Ouvrir(-1);
    if (Cache_Charger(-1, dossier) == 0) lignes = Historique_LignesFenetre(-1);
    else illisible = true;
    Fen_Fermer(-1);
  }
  Tableau* t = TableHistorique_Renouveler();
  if (t == nullptr) return 1;
  // A cache that exists but does not load gives at most the one row remembered above; an absent or
  // inactive cache gives an empty table.
  if (illisible) {
    if (!precedent.empty()) HistoriqueFactures_AjouterLigne(t, dossier, precedent.c_str());
    return 1;
  }
  if (!lignes) return 1;
  const auto& l = *lignes;
  const int32_t n = static_cast<int32_t>(l.size());
  const auto identifiant = [&](int32_t i) {
    const std::string& x = l[static_cast<std::size_t>(i)];
    return x.substr(0, x.find(' '));
  };
  const bool iso = ReglagesAffichage{}.iso;
  const auto detail = [&](int32_t i) {
    const std::string id = identifiant(i);
    HistoriqueFactures_AjouterLigne(t, dossier, id.c_str());
    const std::string index = index_facture(dossier, id);
    cellules_lot(t, id.c_str(), index.c_str(), iso);
  };
  if (derniere == 0 && premiere <= 0) {
    for (int32_t i = 0; i < n; ++i)
      if (!l[static_cast<std::size_t>(i)].empty())
        Tableau_AjouterLigne(t, ligne_resume(dossier, identifiant(i).c_str()));
  } else if (derniere == 0 && premiere >= 1 && premiere <= n) {
    Tableau_AjouterLigne(t, ligne_resume(dossier, identifiant(premiere - 1).c_str()));
  } else if (derniere > 0 && premiere <= derniere && derniere <= n) {
    for (int32_t i = std::max(premiere, 1) - 1; i < derniere; ++i)
      if (!l[static_cast<std::size_t>(i)].empty()) detail(i);
  } else if (derniere < 0 && premiere <= 0) {
    for (int32_t i = 0; i < n; ++i)
      if (!l[static_cast<std::size_t>(i)].empty()) detail(i);
  }
  return 1;
}

int32_t HistoriqueLots_Charger(const char* dossier, int32_t numeros_seuls, int32_t avec_listes) {
  Tableau* t = TableHistorique_Renouveler();
  if (t == nullptr) return 1;
  if (auto cache = lignes_cache(dossier, "hil", "Lots")) {
    bool premiere_suite = true;
    for (const auto& l : *cache) {
      if (l.empty()) continue;
      if (static_cast<uint8_t>(l[0]) != 0xFF) {
        premiere_suite = true;
        if (numeros_seuls != 0) {
          Tableau_AjouterLigne(t, {std::string_view(l).substr(0, 3)});
          continue;
        }
        Tableau_AjouterLigne(t, Cellules{octets(l, 0, 3), octets(l, 17, 10), octets(l, 30, l.size()),
                                         std::to_string(Etat_NumeroLot(octet(l, 6)))});
      } else if (avec_listes != 0) {
        // A line beginning with 0xFF continues the lot above and gives a row with an empty number.
        // The list text starts at byte 12 on the lot's first such line and at byte 3 on the next
        // ones, hence the flag reset at each lot line.
        Tableau_AjouterLigne(t, Cellules{"", "", octets(l, premiere_suite ? 12 : 3, l.size()), ""});
        premiere_suite = false;
      }
    }
    return 1;
  }
  const std::string travail = repertoire("Lots");
  for (const auto& chemin : noms_index(dossier, "hil")) {
    // "File0A01.hil" gives "A01": the three characters after "File0".
    const std::string lot = nom_fichier(chemin).substr(5, 3);
    const char* s = lot.c_str();
    const char* f = chemin.c_str();
    if (numeros_seuls != 0) {
      Tableau_AjouterLigne(t, {std::string_view(lot)});
      continue;
    }
    Cellules c{lot, date_index(lire(s, "Date", f, 12), false), lire(s, "Info", f, 255)};
    const std::string index = index_lot(travail.c_str(), lot);
    // The state comes from the index in the working directory, while the other cells come from the
    // one listed; without a working index the cell is empty.
    c.push_back(existe(index) ? std::to_string(Etat_NumeroLot(Lot_Etat(s, index.c_str()))) : "");
    Tableau_AjouterLigne(t, c);
    if (avec_listes != 0) {
      std::string ids;
      for (const auto& x : champs_plus(lire(s, "Liste", f, 9990))) ids += (ids.empty() ? "" : " ") + x;
      Tableau_AjouterLigne(t, Cellules{"", "", ids, ""});
    }
  }
  return 1;
}

int32_t HistoriqueLots_ChargerFactures(const char* dossier, int32_t n) {
  std::vector<std::string> lots;
  if (n >= 0) {
    HistoriqueLots_Charger(dossier, 1, 0);
    const Tableau* numeros = TableHistorique_Lire();
    // n counts from 1. On 0, or beyond the last lot, the function returns 0 and leaves the list of
    // numbers just loaded as the current table.
    if (numeros == nullptr || n == 0 || n > numeros->nombre) return 0;
    // Copied as a string, because the renewal below frees the table that the cell's view points
    // into.
    lots.emplace_back(Tableau_Cellule(numeros, n - 1, 0));
  } else {
    char lot[4] = {};
    // A negative n tries names instead of listing the directory: 001 to 999, then AAA to ZZZ, that
    // is 999 + 17576 = 18575 index paths tested in turn. This order is also the order of the rows.
    for (int32_t i = 1; i <= 999; ++i) {
      std::snprintf(lot, sizeof lot, "%03d", i);
      lots.emplace_back(lot);
    }
    for (char a = 'A'; a <= 'Z'; ++a)
      for (char b = 'A'; b <= 'Z'; ++b)
        for (char c = 'A'; c <= 'Z'; ++c) lots.push_back(std::string{a, b, c});
  }
  Tableau* t = TableHistorique_Renouveler();
  if (t == nullptr) return 1;
  for (const auto& lot : lots) {
    const std::string index = index_lot(dossier, lot);
    if (!existe(index)) continue;
    const char* s = lot.c_str();
    const char* f = index.c_str();
    // The Info cell always stands, empty when the lot has none, so that the state, kind and
    // list keep their cell numbers.
    Tableau_AjouterLigne(t, Cellules{lot, date_index(lire(s, "Date", f, 12), false),
                                     lire(s, "Info", f, 255),
                                     std::to_string(Etat_NumeroLot(Lot_Etat(s, f))),
                                     std::string(1, lettre_type(lire(s, "Type", f, 15))),
                                     lire(s, "Liste", f, 9990)});
  }
  return 1;
}

namespace {

// The patient text of a payment identification: n=, p=, a=, i=, c= fields.
std::string texte_patient(const std::vector<std::string>& f) {
  const auto valeur = [&](std::string_view prefixe) -> std::optional<std::string> {
    for (std::size_t i = 0; i < f.size(); ++i)
      if (f[i].size() > prefixe.size() && f[i].compare(0, prefixe.size(), prefixe) == 0)
        return f[i];
    return std::nullopt;
  };
  std::string t;
  if (auto n = valeur("n=")) t += n->substr(2);
  if (auto p = valeur("p=")) t += " " + p->substr(2);
  if (auto a = valeur("a=")) {
    const std::size_t L = a->size();
    t += " " + (L > 3 ? a->substr(2, L - 3) : std::string());
    t += "-" + (L > 8 ? a->substr(8) : std::string());
  }
  if (auto i = valeur("i=")) t += " " + i->substr(2);
  // Unlike the fields above, this one adds no blank when it comes first.
  if (auto c = valeur("c=")) t += (t.empty() ? "" : " ") + c->substr(2);
  return t;
}

std::string marque_montants(const std::string& m) {
  // "0" means text that is not purely amounts, "2" amounts with a comma, "1" the rest: "12.50"
  // gives 1, "12.50,3.00" gives 2, "ABC" gives 0. An empty text gives 1.
  if (m.find_first_not_of("0123456789+,-.") != std::string::npos) return "0";
  return m.find(',') != std::string::npos ? "2" : "1";
}

}  // namespace

int32_t HistoriquePaiements_Charger(const char* dossier, int32_t avec_details) {
  Tableau* t = TableHistorique_Renouveler();
  if (t == nullptr) return 1;
  // The listing is run only when the directory has no cache, and its lines are not used: payment
  // rows are read from the index files in either case.
  if (!Cache_Existe(dossier)) {
    Fen_Ouvrir(-1);
    Historique_Lister(-1, repertoire("ARL").c_str(), "hip");
    Fen_Fermer(-1);
  }
  const bool marquer = parametre_oui("Export_marque");
  for (const auto& chemin : noms_index(dossier, "hip")) {
    const std::string nom = nom_fichier(chemin);
    const std::string cle = nom.size() > 4 ? nom.substr(4, nom.rfind('.') - 4).substr(0, 127) : "";
    const char* s = cle.c_str();
    const char* f = chemin.c_str();
    std::string payeur = lire(s, "Info", f, 255);
    payeur = payeur.substr(0, payeur.find('\xFF'));
    if (!payeur.empty()) {
      const std::string mandataire = lire(s, "Mandataire", f, 15);
      const std::string amc = lire(s, "Payeur_AMC", f, 15);
      // The double slash keeps the empty agent's place: payer P with agent M and insurer A gives
      // "P/M/A", without the agent "P//A", without the insurer "P/M". An empty payer name leaves
      // both out.
      if (!mandataire.empty()) payeur += "/" + mandataire;
      if (!amc.empty()) payeur += (mandataire.empty() ? "//" : "/") + amc;
    }
    const std::string date = lire(s, "Date", f, 12);
    // "@" in the first cell marks a payment; the detail rows that follow it start with 0, 1 or 2.
    Tableau_AjouterLigne(t, Cellules{"@", cle, date.empty() ? "" : Historique_DateCourte(date),
                                     lire(s, "Virement", f, 64), payeur});
    if (avec_details != 0) {
      const auto elements = champs_plus(lire(s, "Liste", f, 65534));
      const auto identifications = champs_plus(lire(s, "Identification", f, 65534));
      // Liste decides the number of rows. Identification is matched by position, which works
      // because empty items are kept; a missing one leaves the care date and patient empty.
      for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::string& e = elements[i];
        const std::string id = i < identifications.size() ? identifications[i] : std::string();
        std::string date_soins, patient;
        if (!id.empty()) {
          const auto champs = Historique_Champs(id, '/');
          const std::string& f0 = champs[0];
          // "d=100626" gives "10/06/26"; a first field of another length or prefix gives no date.
          if (f0.size() == 8 && f0.compare(0, 2, "d=") == 0)
            date_soins = f0.substr(2, 2) + "/" + f0.substr(4, 2) + "/" + f0.substr(6, 2);
          patient = texte_patient(champs);
        }
        // The item's first nine characters fill the second cell and its amounts start at byte 11;
        // the two bytes between are left out.
        const std::string montants = e.size() > 11 ? e.substr(11) : std::string();
        Tableau_AjouterLigne(t, Cellules{marque_montants(montants), e.substr(0, 9), date_soins,
                                         patient, "", montants});
      }
    }
    if (marquer) {
      // The last letter is replaced, so "x.hip" becomes "x.hi_" and no longer has the extension it
      // was listed by. This has to come after all reads of the payment, since they use the old
      // path.
      std::string marque = chemin;
      marque.back() = '_';
      std::remove(marque.c_str());
      std::rename(chemin.c_str(), marque.c_str());
    }
  }
  return 1;
}
