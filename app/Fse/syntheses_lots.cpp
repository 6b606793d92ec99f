/*
 * Prints summary slips for lots that were sent without error: invoice slips, the same slips
 * restricted to degraded lots, and prescription slips. A command shows a status text and runs a
 * report callback, which walks the lot indexes, marks each lot it retains and has it rendered.
 * Rendering builds one text per lot, with control bytes for positions and amounts, and appends it
 * to the document. Invoice data passes through the secondary workspace, which holds one invoice at
 * a time, so whatever is needed from an image must be copied into the text before the next one is
 * loaded.
 */
#include "syntheses_lots.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "espace_facture.h"
#include "etats.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "impression.h"
#include "profils.h"
#include "purge.h"
#include "tables_tab.h"

using namespace thelvane::cp1252;

namespace {

constexpr uint32_t kTailleListe = 65535;
constexpr int32_t kChampStatut = 2;

// Selects the mark, the filter and the layout: lots and degrades share a layout and differ by mark
// and by the test on Type.
enum class Sorte { lots, degrades, ordonnances };

// The position travels as a single byte after the two control bytes, so it must not exceed 255;
// 242, the largest used here, becomes F2.
std::string position(int p) { return std::string("\xFF\x80") + static_cast<char>(p); }
std::string montant(std::string_view texte) {
  return "\xFF\x83" + std::string(texte) + "\xFF\x82" + " E";
}

// An amount text in cents; empty or not a number counts as 0.
int64_t centimes(std::string_view texte) {
  // strtod needs a terminated string, which a string_view does not guarantee.
  const std::string t(texte);
  char* fin = nullptr;
  const double v = std::strtod(t.c_str(), &fin);
  if (fin == t.c_str() || !std::isfinite(v)) return 0;
  // Rounded rather than truncated: 0.29 * 100 gives 28.999999999999996 in floating point, which
  // must count as 29 cents.
  return std::llround(v * 100.0);
}

// The sign is written apart from the digits, because dividing a small negative amount loses it: -5
// gives "-0.05", though 5 / 100 is 0.
std::string deux_decimales(int64_t c) {
  char t[32];
  const int64_t a = c < 0 ? -c : c;
  std::snprintf(t, sizeof t, "%s%lld.%02lld", c < 0 ? "-" : "", static_cast<long long>(a / 100),
                static_cast<long long>(a % 100));
  return t;
}

// "JJ/MM/AAAA" of a date-time text beginning AAAAMMJJ.
std::string jour(std::string_view d) {
  // "20310209101500" gives "09/02/2031"; a text under eight characters is returned as it stands.
  if (d.size() < 8) return std::string(d);
  return std::string(d.substr(6, 2)) + "/" + std::string(d.substr(4, 2)) + "/" +
         std::string(d.substr(0, 4));
}

// Returns a copy, so the value survives the loading of another image into the same workspace.
template <std::size_t N>
std::string texte(const char (&champ)[N]) {
  return std::string(ZonesFacture_Texte(champ));
}

// A missing key reads as an empty text, so callers treat absent and empty alike.
std::string lire(const char* index, const char* lot, const char* cle, uint32_t taille = 256) {
  return Ini_LireCle(lot, cle, "", index, taille);
}

// The invoice's image into the secondary workspace, the main one made current again. An image
// that cannot be read leaves the secondary workspace empty.
bool lire_image(const std::string& id) {
  // Emptied first so that a field the image does not set cannot keep the previous invoice's value.
  // The read takes no workspace argument and works on the selected one, hence the switch before it
  // and the switch back on success and failure alike.
  ZonesFacture_Vider(ZonesFacture_Secondaires());
  ZonesFacture_SelectionnerSecondaires();
  const bool lue = FichierInf_Lire(thelvane::fse::repertoire_factures().c_str(), id.c_str()) == 1;
  if (!lue) ZonesFacture_Vider(ZonesFacture_Secondaires());
  ZonesFacture_SelectionnerPrincipales();
  return lue;
}

// Splits on '+' or ',' and drops empty pieces: "41+,42" gives 41 and 42. With no separator left,
// the end is brought back to the text's length and the next start falls past it, which ends the
// loop.
std::vector<std::string> identifiants(const std::string& liste) {
  std::vector<std::string> ids;
  std::size_t debut = 0;
  while (debut < liste.size()) {
    const std::size_t fin = std::min(liste.find_first_of("+,", debut), liste.size());
    if (fin > debut) ids.push_back(liste.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return ids;
}

// A lot whose first character is an ASCII capital is addressed to the complementary insurer; a
// digit, a lowercase letter or an empty name gives the other layout.
bool lot_amc(std::string_view lot) { return !lot.empty() && lot[0] >= 'A' && lot[0] <= 'Z'; }

void ajouter(int64_t document, const std::string& t) {
  Fen_AjouterTexte(document, t.data(), static_cast<int64_t>(t.size()));
}

std::string praticien(const ZonesFacture& z) {
  return texte(z.ps.civilite) + " " + texte(z.ps.nom) + " " + texte(z.ps.prenom);
}

std::string centre_ou_praticien(const ZonesFacture& z) {
  // No separator is added, so the application folder's path has to end with one. A missing file or
  // an empty name falls back to the practitioner.
  const std::string cs = std::string(Chemin_DossierApplication()) + "CS.par";
  if (FichierExiste(cs.c_str()) != 0) {
    const std::string nom = Ini_LireCle("Centre", "Nom", "", cs.c_str(), 80);
    if (!nom.empty()) return nom;
  }
  return praticien(z);
}

// Runs one kind over the sent lots of the lot directory, in ascending order of their paths.
int32_t imprimer(int64_t document, Sorte sorte) {
  // Each kind has its own mark, so printing a lot as one kind does not stop it from being printed
  // as another.
  const char* marque = sorte == Sorte::lots ? "PrintL" : sorte == Sorte::degrades ? "PrintD" : "PrintO";
  bool premier = true;
  for (const std::string& index : thelvane::fse::lister_noms(thelvane::fse::repertoire_lots(), "*.hil")) {
    // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole path as the
    // name.
    const std::size_t barre = index.rfind('/');
    const std::string nom = index.substr(barre + 1);
    if (nom.size() < 8) continue;
    // The lot is characters six to eight of the file name: "abcdeA12.hil" gives "A12". The length
    // test above keeps substr within range.
    const std::string lot = nom.substr(5, 3);
    if (lire(index.c_str(), lot.c_str(), "Envoi").empty() ||
        !lire(index.c_str(), lot.c_str(), "Erreur").empty())
      continue;
    if (sorte == Sorte::degrades) {
      const std::string type = lire(index.c_str(), lot.c_str(), "Type", 8);
      if (type != "OSKA" && type != "DEGRADE") continue;
    }
    if (lire(index.c_str(), lot.c_str(), marque, 2) == "O") continue;
    // Marked before printing: when the mark cannot be written the lot is skipped, so it stays due
    // for a later run instead of being printed again and again.
    if (Ini_EcrireClesSynchronise(index.c_str(), {{lot.c_str(), marque, "O"}}) == 0) continue;
    // Placed after the filters, so skipped lots leave no separator behind and none precedes the
    // first slip.
    if (!premier) ajouter(document, "\xFF\xB2\n");
    premier = false;
    if (sorte == Sorte::ordonnances)
      BordereauOrdonnances_ImprimerLot(document, lot.c_str(), index.c_str());
    else
      Bordereau_ImprimerLot(document, lot.c_str(), index.c_str());
  }
  return 1;
}

void executer(int64_t fenetre, Rapport_Fonction remplir) {
  AfficherChampPanneau(fenetre, kChampStatut, "Construction des bordereaux en cours...");
  Rapport_Executer(remplir);
  const std::string fait = "Bordereaux édités"_w1252.c_str();
  AfficherChampPanneau(fenetre, kChampStatut, fait.c_str());
}

}  // namespace

// The heading comes from the lot's first invoice. The reference z designates the secondary
// workspace itself, which the loop below reloads, so the heading must be complete before that loop
// starts.
void Bordereau_ImprimerLot(int64_t document, const char* lot, const char* index) {
  const std::vector<std::string> ids = identifiants(lire(index, lot, "Liste", kTailleListe));
  lire_image(ids.empty() ? std::string() : ids.front());
  const ZonesFacture& z = ZonesFacture_Secondaires();
  const bool amc = lot_amc(lot);

  std::string l = centre_ou_praticien(z) + " (n\xB0 " + texte(z.ps.num) + ")" + position(102) +
                  "Lot n\xB0 " + lot;
  const std::string date = lire(index, lot, "Date"), envoi = lire(index, lot, "Envoi");
  if (!date.empty()) l += " du " + jour(date);
  if (!envoi.empty()) l += " - envoy\xE9 le " + jour(envoi);
  l += " - destinataire : ";
  if (amc) {
    l += texte(z.benef.mutuelle);
    if (!texte(z.benef.adressage).empty()) l += ", " + texte(z.benef.adressage);
  } else {
    l += texte(z.assu.regime) + ", " + texte(z.assu.caisse) + ", " + texte(z.assu.centre);
  }
  l += "\nFacture" + position(52) + "Date fact." + position(68) + "Nom" + position(95) +
       "Pr\xE9nom" + position(122) + "N\xB0 matricule" + position(149) + "Date de nais." +
       position(173) + "Montant fact." + position(195) + "Remb. A.M.O." + position(218) +
       "Remb. A.M.C." + position(242) + "(Dossier)\n";

  // Totals are kept in whole cents so that adding many invoices brings in no floating-point drift.
  int64_t total = 0, total_amo = 0, total_amc = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) l += "\n";
    l += ids[i];
    // An image that cannot be read: the identifier alone, never the previous invoice's data.
    if (!lire_image(ids[i])) continue;
    const ZonesFacture& f = ZonesFacture_Secondaires();
    // Amounts start further right than their headings (187 under a heading at 173, 210 under 195,
    // 232 under 218), and the totals line reuses the same positions; move them together.
    l += position(52) + texte(f.fse.fact_date) + position(68) + texte(f.benef.nom) +
         position(95) + texte(f.benef.prenom) + position(122) + texte(f.assu.num) +
         position(149) + texte(f.benef.date_naissance) + position(187) +
         montant(texte(f.hon.montant));
    const int64_t m = centimes(texte(f.hon.montant));
    total += m;
    const bool tp_o = f.fse.code_TP_O[0] == 'O', tp_c = f.fse.code_TP_C[0] == 'O';
    const int64_t amo = tp_o ? centimes(texte(f.hon.remb_AMO)) : 0;
    if (tp_o) {
      l += position(210) + montant(texte(f.hon.remb_AMO));
      total_amo += amo;
    }
    if (tp_c) {
      // The complementary share is what remains after the compulsory share and the insured's
      // payment: 100.00 less 70.00 less 0.00 gives 30.00. Without 'O' in code_TP_O the compulsory
      // share counts as 0 here, so 100.00 with 70.00 paid by the insured also gives 30.00.
      const int64_t part = m - amo - centimes(texte(f.hon.paye_assu));
      l += position(232) + montant(deux_decimales(part));
      total_amc += part;
    }
    l += position(242) + texte(f.fse.doss_num);
  }
  // The count includes invoices whose image could not be read, although they add nothing to the
  // totals.
  l += "\nNombre de factures : " + std::to_string(ids.size()) + position(149) + "TOTAUX :" +
       position(187) + montant(deux_decimales(total)) + position(210) +
       montant(deux_decimales(total_amo)) + position(232) + montant(deux_decimales(total_amc)) +
       "\n";
  ajouter(document, l);
}

void BordereauOrdonnances_ImprimerLot(int64_t document, const char* lot, const char* index) {
  const std::vector<std::string> ids = identifiants(lire(index, lot, "Liste", kTailleListe));
  lire_image(ids.empty() ? std::string() : ids.front());
  const ZonesFacture& z = ZonesFacture_Secondaires();
  const bool amc = lot_amc(lot);

  const std::string regime = texte(z.assu.regime);
  char nom_regime[256] = {};
  // The label is looked up by the regime's numeric value, so "01" searches for 1. An empty regime
  // is not looked up, and an unknown one is printed as its raw code.
  const bool connu = !regime.empty() &&
                     Table_LireCode(std::atoi(regime.c_str()), 1, "Regimes", nom_regime, sizeof nom_regime) == 1;
  // The literal is split after E9 because the following "ca" are hexadecimal digits and would be
  // taken into the escape.
  std::string l = "Bordereau r\xE9" "capitulatif des ordonnances de : " +
                  (connu ? std::string(nom_regime) : regime) + position(142) + praticien(z) +
                  " (n\xB0 " + texte(z.ps.num) + ")" + " - " + "Lot n\xB0 " + lot;
  const std::string date = lire(index, lot, "Date");
  if (!date.empty()) l += " du " + jour(date);
  l += "\nOrd." + position(52) + "Rnvt" + position(61) + "Date" + position(77) + "Nom" +
       position(104) + "Pr\xE9nom" + position(132) + "N\xB0 matricule" + position(158) +
       "Date de nais." + position(182) + "Montant fact." + position(206) + "Dest. r\xE9gl." +
       position(224) + "Organisme" + position(242) + "(Dossier)\n";

  for (const std::string& id : ids) {
    l += id;
    if (lire_image(id)) {
      const ZonesFacture& f = ZonesFacture_Secondaires();
      // The third-party code consulted is the one for the lot's addressee; 'O' shows the
      // practitioner as paid, anything else the insured.
      const char tp = amc ? f.fse.code_TP_C[0] : f.fse.code_TP_O[0];
      std::string organisme;
      if (amc) {
        organisme = texte(f.benef.mutuelle);
        // Keeps what precedes the first hyphen: "123-ABC" gives "123". With no hyphen, find
        // returns npos and the whole text stays.
        organisme = organisme.substr(0, organisme.find('-'));
      } else {
        organisme = texte(f.assu.regime) + texte(f.assu.caisse);
      }
      // Two positions in a row leave the "Rnvt" column blank.
      l += position(52) + position(61) + texte(f.fse.fact_date) + position(77) +
           texte(f.benef.nom) + position(104) + texte(f.benef.prenom) + position(132) +
           texte(f.assu.num) + position(158) + texte(f.benef.date_naissance) + position(196) +
           montant(texte(f.hon.montant)) + position(206) + (tp == 'O' ? "P.S." : "Assur\xE9") +
           position(224) + organisme + position(242) + texte(f.fse.doss_num);
    }
    l += "\n";
  }
  // One line is written per invoice, so the same number serves for prescriptions and invoices,
  // unreadable images included.
  const std::string n = std::to_string(ids.size());
  l += "Nombre d'ordonnances : " + n + position(104) + "Nombre de factures : " + n + "\n";
  ajouter(document, l);
}

int32_t Bordereaux_ImprimerLots(int64_t document) { return imprimer(document, Sorte::lots); }
int32_t Bordereaux_ImprimerDegrades(int64_t document) { return imprimer(document, Sorte::degrades); }
int32_t Bordereaux_ImprimerOrdonnances(int64_t document) {
  return imprimer(document, Sorte::ordonnances);
}

// The lambdas capture nothing, which lets them convert to plain function pointers, and the inner
// ones drop the printing result. Note the order: 147 is prescriptions and 148 degraded lots.
void SynthesesLots_Installer() {
  Commande_DefinirGestionnaire(146, [](int64_t fenetre, CodeCommande) {
    executer(fenetre, [](int64_t d) { Bordereaux_ImprimerLots(d); });
  });
  Commande_DefinirGestionnaire(147, [](int64_t fenetre, CodeCommande) {
    executer(fenetre, [](int64_t d) { Bordereaux_ImprimerOrdonnances(d); });
  });
  Commande_DefinirGestionnaire(148, [](int64_t fenetre, CodeCommande) {
    executer(fenetre, [](int64_t d) { Bordereaux_ImprimerDegrades(d); });
  });
}
