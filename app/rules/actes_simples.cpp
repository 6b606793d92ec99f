/*
 * Prices a list of care acts outside any real invoice, by running the pricing rules on a temporary
 * invoice with one act line. The entry point at the end fills the shared ZoneFacture, swaps two
 * profile keys, then runs the stages in a fixed order: zero bases, NGAP acts, CCAM acts, rates
 * with AMO amounts, and AMC amounts on request. Stages pass data through the files: each reads the
 * act file again and finds the fees and bases that earlier ones wrote as '+' lists. Position i
 * means the same act in every list, so an act that cannot be priced still keeps its place.
 */
#include "actes_simples.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "consultations_ccam.h"
#include "conversion_decimale.h"
#include "conversions_carte.h"
#include "convention_caisse.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"
#include "exoneration.h"
#include "fenetres_texte.h"
#include "majoration_parcours.h"
#include "prix_ccam.h"
#include "prix_unitaire.h"
#include "profils.h"
#include "rapport_regles.h"
#include "reglages_praticien.h"
#include "requetes_vod.h"
#include "services_pont.h"
#include "specialite_executant.h"
#include "tables_tab.h"
#include "tarification_complementaire.h"
#include "tarifs_conventionnels.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"
#include "zones_facture.h"

namespace zf = zone_facture;

namespace {

// Stands in for the practitioner's number during a run: in the profile, in the practitioner group,
// and as the section name in ER.par.
constexpr char kNumeroSimulation[] = "99999999";
constexpr char kCaisseDefaut[] = "991";
constexpr uint64_t kCapaciteFacture = 1024;
constexpr uint64_t kCapaciteRequeteAMC = 10240;
constexpr uint32_t kTailleListe = 8192;
constexpr uint32_t kTaillePS = 32;
constexpr int32_t kLigne = 1;  // the act line of the throw-away invoice: 1610 occurrence 1
constexpr char kTarification[] = "Tarification";
constexpr uint32_t kCouvertureAMC = 0xE001;  // 'U', 'A', 'B', 'C'

void tracer(const std::string& t) { Fen_AjouterChaine(Fen_Trace(), t.c_str()); }

// Changes a to z only. Accented cp1252 bytes pass unchanged, so "Néant" becomes "NéANT" with a
// lower-case é, and comparisons must be written that way.
std::string majuscules(std::string t) {
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return t;
}

// A '+' or ',' list of one key; item i repeats the last item past the end.
struct Liste {
  std::vector<std::string> items;
  // An empty list gives an empty text, so callers may index without testing the size. With two
  // items, index 4 reads item 1.
  std::string operator[](std::size_t i) const {
    if (items.empty()) return {};
    return items[std::min(i, items.size() - 1)];
  }
};

// There is one more item than there are separators: "A++B" gives three, the middle one empty, and
// an empty text gives one empty item, not zero.
Liste decouper(const std::string& texte) {
  Liste l;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = texte.find_first_of("+,", debut);
    l.items.push_back(
        texte.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return l;
}

Liste lire_prestation(const char* cle, const char* defaut, const std::string& fichier) {
  std::vector<char> t(kTailleListe, '\0');
  Ini_LireSectionsNumerotees("Prestation", cle, defaut, t.data(), kTailleListe, fichier.c_str());
  return decouper(t.data());
}

// The first key when present, else the second, else the default.
Liste lire_prestation2(const char* cle, const char* autre, const char* defaut,
                       const std::string& fichier) {
  std::vector<char> t(kTailleListe, '\0');
  // The fallback key is read first, because its value then serves as the default when the
  // preferred key is read.
  Ini_LireSectionsNumerotees("Prestation", autre, defaut, t.data(), kTailleListe, fichier.c_str());
  const std::string second(t.data());
  // Wiped so that nothing of the first read is left in the buffer for the second.
  std::fill(t.begin(), t.end(), '\0');
  Ini_LireSectionsNumerotees("Prestation", cle, second.c_str(), t.data(), kTailleListe,
                             fichier.c_str());
  return decouper(t.data());
}

Liste lire_resultat(const char* cle, const std::string& fichier) {
  // An absent or empty key gives a list without items. Indexing it still yields empty texts, which
  // centimes turns into the caller's default.
  const std::string v = Ini_LireCle(kTarification, cle, "", fichier.c_str(), kTailleListe);
  return v.empty() ? Liste{} : decouper(v);
}

// Empty items keep their separator: {"1", "", "3"} gives "1++3", which decouper reads back as the
// same three places.
std::string joindre(const std::vector<std::string>& items) {
  std::string t;
  for (std::size_t i = 0; i < items.size(); ++i) t += (i == 0 ? "" : "+") + items[i];
  return t;
}

// Euros (hundredths) with two decimals.
std::string euros(int64_t centimes) {
  char t[32];
  // The sign is written apart because the division would lose it on small amounts: -50 / 100 is 0,
  // yet the text must be "-0.50".
  const int64_t a = centimes < 0 ? -centimes : centimes;
  std::snprintf(t, sizeof t, "%s%lld.%02lld", centimes < 0 ? "-" : "",
                static_cast<long long>(a / 100), static_cast<long long>(a % 100));
  return t;
}

bool reel(const std::string& texte, double* v) {
  // The text is copied so that the conversion gets a writable buffer ending in a null character.
  std::vector<char> t(texte.begin(), texte.end());
  t.push_back('\0');
  return ChaineZVersReel(t.data(), v) == 0;
}

// A decimal text × 100 to the nearest integer; `defaut` when it does not read.
int64_t centimes(const std::string& texte, int64_t defaut) {
  double v = 0;
  // Rounding is needed: 19.99 * 100 falls just under 1999 in binary floating point, and a plain
  // cast would give 1998.
  return reel(texte, &v) ? ArrondiEntier(v * 100) : defaut;
}

// Accepts only a non-empty text that reads as zero or more. A negative number is already in *v
// when it is refused, so the result has to be tested wherever the sign matters.
bool entier(const std::string& texte, int64_t* v) {
  return !texte.empty() && ChaineVersEntier(texte.c_str(), texte.size(), v) == 0 && *v >= 0;
}

// The prestations of the act file.
struct Prestations {
  std::string fichier;
  // Parallel lists: item i of each describes act i. Because Liste repeats its last item, a single
  // date or coefficient in the file applies to all the acts.
  Liste code, ccam, complement, modificateurs, supplement, date, domicile, coefficient, quantite,
      qualificatif, nuit, dimanche, urgence, exoneration, honoraires;
  // The code list alone fixes the number of acts; extra items in the other lists are never
  // reached.
  std::size_t nombre() const { return code.items.size(); }
  bool est_ccam(std::size_t i) const { return code[i] == "CCAM"; }
  // The date AAAAMMJJ; today when it does not read.
  std::string date_acte(std::size_t i) const {
    const int64_t d = ReglagesPS_LireDate(date[i]);
    if (d > 0) return std::to_string(d);
    char t[16];
    DateDuJour(t);
    return t;
  }
  // In hundredths: "1.5" gives 150. An empty or unreadable coefficient counts as 1, that is 100.
  int64_t coefficient_centimes(std::size_t i) const {
    const std::string c = coefficient[i].empty() ? "1" : coefficient[i];
    return centimes(c, 100);
  }
  // An empty quantity counts as 1, but an unreadable or negative one as 0, which brings the
  // product in Prestation_TarifierNGAP to zero.
  int64_t nombre_quantite(std::size_t i) const {
    int64_t q = 0;
    return entier(quantite[i].empty() ? "1" : quantite[i], &q) ? q : 0;
  }
};

// Nothing is cached between calls. Each stage calls this anew, and that is how it sees the fees
// the previous stage has written. Lists that are compared with fixed words are put in upper case
// here, so the tests elsewhere need not care about case.
Prestations lire_prestations(const std::string& fichier) {
  Prestations p;
  p.fichier = fichier;
  // The default for a missing Date key: the profile's own date if it has one, otherwise today's
  // date converted to the short form.
  std::string aujourd_hui =
      Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "", Chemin_ProfilPrincipal(), 16);
  if (aujourd_hui.empty()) {
    char t[16], j[16] = {};
    DateDuJour(t);
    DateAAAAMMJJVersJJMMAA(t, j);
    aujourd_hui = j;
  }
  p.code = lire_prestation("Code", "", fichier);
  for (std::string& c : p.code.items) c = majuscules(c);
  p.ccam = lire_prestation("Code_CCAM", "", fichier);
  for (std::string& c : p.ccam.items) c = majuscules(c);
  p.complement = lire_prestation("Code_compl_CCAM", "10", fichier);
  p.modificateurs = lire_prestation("Modificateurs_CCAM", "", fichier);
  p.supplement = lire_prestation("Code_suppl_CCAM", "", fichier);
  p.date = lire_prestation("Date", aujourd_hui.c_str(), fichier);
  p.domicile = lire_prestation("Domicile", "N", fichier);
  p.coefficient = lire_prestation("Coefficient", "1", fichier);
  // The accented key wins over the unaccented one when both are present; the same holds for the
  // qualifier and the exemption below.
  p.quantite = lire_prestation2("Quantit\351", "Quantite", "1", fichier);
  p.qualificatif =
      lire_prestation2("Qualificatif_d\351pense", "Qualificatif_depense", "N\351ant", fichier);
  for (std::string& c : p.qualificatif.items) c = majuscules(c);
  p.nuit = lire_prestation("Nuit", "", fichier);
  p.dimanche = lire_prestation("D_JF", "", fichier);
  p.urgence = lire_prestation("Urgence", "", fichier);
  p.exoneration = lire_prestation2("Exon\351ration", "Exoneration", "N\351ant", fichier);
  for (std::string& c : p.exoneration.items) c = majuscules(c);
  // "?" marks a fee to be calculated. The pricing stages replace it and leave other texts as they
  // are.
  p.honoraires = lire_prestation("Montant_honoraires", "?", fichier);
  // Splitting an empty text gives one empty item. Without this line a file with no code would
  // count as one act.
  if (p.code.items.size() == 1 && p.code.items[0].empty()) p.code.items.clear();
  return p;
}

// The run's description, from the command's texts.
struct Contexte {
  int64_t fenetre = 0;
  std::string couverture;  // the first five characters of the coverage code
  // The first flag is passed on to ChoisirTableExoneration. The second turns on the AMC stage and
  // lets the coverage letter set drapeaux.
  bool premier = false, second = false;
  uint32_t drapeaux = 0;
  std::string regime, specialite, convention, caisse;
  std::string resultat;  // Facture.par of the interface folder
};

// Field n of the act line of the throw-away invoice.
bool ecrire(int32_t n, const std::string& v) {
  // Writes to the shared ZoneFacture, so it works only while KOB_Actes_simple has its groups in
  // place.
  return zf::EcrireChamp(ZoneFacture, zf::kDetailActe, kLigne, n, v.data(), v.size()) == zf::kEcrit;
}

// Appends group `id` with these fields to a zone; false (nothing appended) when it does not fit.
bool ajouter(uint8_t* zone, uint64_t capacite, uint64_t& utilise, int32_t id,
             const std::vector<std::string>& champs) {
  // Guards the unsigned subtraction below, which would wrap to a huge capacity.
  if (utilise > capacite) return false;
  // The new group is written as the zone's tail, where it is the first group.
  ZoneGroupes queue{zone + utilise, capacite - utilise, 0, 0};
  if (zf::AjouterGroupe(queue, id, static_cast<int32_t>(champs.size())) != zf::kEcrit) return false;
  // The text at index i goes to field i + 1. Empty texts are not written, so the field stays as
  // AjouterGroupe created it.
  for (std::size_t i = 0; i < champs.size(); ++i)
    if (!champs[i].empty() && zf::EcrireChamp(queue, id, 1, static_cast<int32_t>(i) + 1,
                                              champs[i].data(), champs[i].size()) != zf::kEcrit)
      return false;
  // The length grows only once the group and all its fields are in. After a failure the zone still
  // ends where it did before, and partial bytes lie beyond its end.
  utilise += queue.utilise;
  return true;
}

// Builds the n field texts of a group from pairs of field number and value; fields not named stay
// empty. Numbers start at 1 and must not exceed n, as the index is not checked: {5, "0 T1"} fills
// index 4.
std::vector<std::string> champs(
    std::size_t n, std::initializer_list<std::pair<std::size_t, std::string>> valeurs) {
  std::vector<std::string> c(n);
  for (const auto& [i, v] : valeurs) c[i - 1] = v;
  return c;
}

}  // namespace

// Writes one "0" per act, for example "0+0+0" for three. It has to run before the pricing stages,
// which carry over the old base of an act they do not price, so such an act ends with 0 and not
// with an empty item.
void Prestation_InitialiserBases(const char* fichier_actes, const char* fichier_resultat) {
  const Prestations p = lire_prestations(fichier_actes);
  std::vector<std::string> bases(p.nombre(), "0");
  WritePrivateProfileString(kTarification, "Base_remboursement", joindre(bases).c_str(),
                            fichier_resultat);
}

// Prices the acts whose code is not CCAM as tariff × coefficient × quantity plus surcharges. The
// specialty and caisse come from ZoneFacture, which must be filled beforehand. With a null
// fichier_resultat only the fees are written.
void Prestation_TarifierNGAP(const char* fichier_actes, const char* fichier_resultat) {
  const Prestations p = lire_prestations(fichier_actes);
  const Liste bases =
      fichier_resultat != nullptr ? lire_resultat("Base_remboursement", fichier_resultat) : Liste{};
  std::vector<std::string> honoraires, nouvelles_bases;
  const int32_t specialite =
      SpecialiteExecutant(zf::kDetailActe, kLigne, ZoneFacture.donnees, ZoneFacture.utilise);
  const int32_t caisse =
      CaisseExecutant(zf::kDetailActe, kLigne, ZoneFacture.donnees, ZoneFacture.utilise);
  for (std::size_t i = 0; i < p.nombre(); ++i) {
    // CCAM acts are copied through unchanged to keep the positions aligned. A "?" fee stays in
    // place for Prestation_TarifierCCAM to resolve.
    if (p.est_ccam(i)) {
      honoraires.push_back(p.honoraires[i]);
      nouvelles_bases.push_back(bases[i]);
      continue;
    }
    const std::string code = p.code[i];
    const uint32_t date = static_cast<uint32_t>(std::stoul(p.date_acte(i)));
    const int64_t c = p.coefficient_centimes(i);
    const int64_t q = p.nombre_quantite(i);
    // Code HN and qualifier G start from a zero tariff, but the surcharges below are still looked
    // up for them.
    const int64_t t = code == "HN" || p.qualificatif[i] == "G"
                          ? 0
                          : Tarif_Conventionnel(code.c_str(), code.size(), date, specialite, caisse,
                                                kTarifActe, 0);
    // Tariff and coefficient are both in hundredths, hence one division by 100. A tariff of 2300
    // with coefficient 150 and quantity 2 gives 2300 * 150 * 2 / 100 = 6900, written "69.00".
    int64_t v = ArrondiEntier(static_cast<double>(t) * static_cast<double>(c) *
                              static_cast<double>(q) / 100.0);
    // The surcharges are added once, whatever the quantity.
    const bool pourcentage =
        Acte_CategorieMajoration(code.c_str(), code.size(), static_cast<int32_t>(c)) == 2;
    if (majuscules(p.nuit[i]) == "O") {
      const int64_t s = Tarif_Conventionnel(code.c_str(), code.size(), date, specialite, caisse,
                                            kTarifMajorationNuit, 0);
      // For category 2 the value found is handed to a percentage calculation with the coefficient
      // and the tariff; otherwise it is added as an amount.
      v += pourcentage ? Majoration_NuitPourcentage(s, c, t) : s;
    }
    if (majuscules(p.dimanche[i]) == "O") {
      const int64_t s = Tarif_Conventionnel(code.c_str(), code.size(), date, specialite, caisse,
                                            kTarifMajorationFerie, 0);
      v += pourcentage ? Majoration_FeriePourcentage(s, c, t) : s;
    }
    // A fee given in the file is kept, whereas the base is the calculated amount in both cases.
    honoraires.push_back(p.honoraires[i] == "?" ? euros(v) : p.honoraires[i]);
    nouvelles_bases.push_back(euros(v));
  }
  WritePrivateProfileString("Prestation", "Montant_honoraires", joindre(honoraires).c_str(),
                            fichier_actes);
  if (fichier_resultat != nullptr)
    WritePrivateProfileString(kTarification, "Base_remboursement", joindre(nouvelles_bases).c_str(),
                              fichier_resultat);
}

// Prices all the CCAM acts in one exchange and spreads the answers back over the act positions.
// Returns 0 on success or when there is nothing to do, kStatutVODAbsent when the request cannot be
// built, and otherwise the status of the exchange.
uint16_t Prestation_TarifierCCAM(const uint8_t* zone, uint64_t utilise, const char* fichier_actes,
                                 const char* fichier_resultat) {
  const Prestations p = lire_prestations(fichier_actes);
  std::size_t n = 0;
  bool a_calculer = false;
  for (std::size_t i = 0; i < p.nombre(); ++i)
    if (p.est_ccam(i)) {
      ++n;
      if (p.honoraires[i] == "?") a_calculer = true;
    }
  // Without a result file only the fees matter, so the exchange is skipped when none of them is
  // "?".
  if (n == 0 || (fichier_resultat == nullptr && !a_calculer)) return 0;

  const std::string convention =
      Regles_Champ(zone, utilise, zf::kPraticien, 1, zf::champ::kPraticienConvention);
  const std::string numero =
      Regles_Champ(zone, utilise, zf::kPraticien, 1, zf::champ::kPraticienNumero);
  const std::string cle = Regles_Champ(zone, utilise, zf::kPraticien, 1, zf::champ::kPraticienCle);
  int64_t specialite = 0, drapeaux = 0;
  KOB_Get_field_int(zf::kPraticien, 1, zf::champ::kPraticienSpecialite, zone, utilise, &specialite);
  KOB_Get_field_int(zf::kDrapeaux, 1, zf::champ::kDrapeauxDroits, zone, utilise, &drapeaux);
  const std::string caisse = Ini_LireCle("PS", "Caisse", "", Chemin_ProfilPrincipal(), kTaillePS);
  const std::string secteur =
      std::to_string(ChercherTable41(static_cast<int32_t>(specialite), convention.c_str()));
  const std::string classe = std::to_string(ChercherTable42(drapeaux));

  // The size follows the number of CCAM acts: three of them give 128 * 4 + 256 = 768.
  RequeteVOD requete(128 * (n + 1) + 256);
  bool place = requete.allouee() && requete.ajouter({3400, {convention, caisse}});
  // Maps the rank in the request to the act position. For the codes C, CCAM, V, CCAM it holds 1
  // and 3, and those acts are sent as numbers 1 and 2.
  std::vector<std::size_t> rangs;
  for (std::size_t i = 0; place && i < p.nombre(); ++i) {
    if (!p.est_ccam(i)) continue;
    rangs.push_back(i);
    const std::string v = std::to_string(rangs.size());
    // Four zeros follow the eight-digit date: 20240115 is sent as 202401150000.
    const std::string date = p.date_acte(i) + "0000";
    const std::string domicile = majuscules(p.domicile[i]) == "O" ? "1" : "0";
    const std::string code = p.ccam[i];
    const std::string cc = p.complement[i];
    // The first character is the activity and the second the phase, so the default "10" means
    // activity 1, phase 0. A single character leaves the phase empty.
    const std::string activite = cc.substr(0, std::min<std::size_t>(1, cc.size()));
    const std::string phase = cc.size() > 1 ? cc.substr(1, 1) : "";
    // Modifiers: a blank or '_' keeps the places of the ones after it; "NéANT" means none.
    std::string m[4];
    const std::string mod = p.modificateurs[i];
    if (majuscules(mod).find("N\351ANT") == std::string::npos)
      for (std::size_t k = 0; k < 4 && k < mod.size(); ++k)
        if (mod[k] != ' ' && mod[k] != '_') m[k] = std::string(1, mod[k]);
    const std::string s = p.supplement[i];
    // Position k of the supplement text, empty when it is blank, '_' or past the end. In the third
    // position 'O' is sent as 'C', so "_1O" gives an empty text, "1" and "C".
    const auto sup = [&](std::size_t k) -> std::string {
      if (k >= s.size() || s[k] == ' ' || s[k] == '_') return {};
      return std::string(1, k == 2 && s[k] == 'O' ? 'C' : s[k]);
    };
    const std::string s1 = sup(0), s2 = sup(1), s3 = sup(2);
    char prix[16] = {};
    const int32_t a_prix = AppliquerRegleCPu(
        static_cast<int32_t>(specialite), convention.c_str(), caisse.c_str(), drapeaux,
        code.c_str(), activite.empty() ? '\0' : activite[0], phase.empty() ? '\0' : phase[0],
        p.date_acte(i).c_str(), prix, sizeof prix);
    // When the rule gives no price, group 3411 is still sent, with an empty price.
    const std::string pu = a_prix != 0 ? prix : "";
    // Three groups per act, each starting with the act's number in the request. The first one that
    // does not fit clears place, which skips the rest and ends the loop.
    place = requete.ajouter({3420,
                             {v, date, domicile, "", code, activite, phase, m[0], m[1], m[2], m[3],
                              s1, s2, s3, numero, cle}}) &&
            requete.ajouter({3470, {v, secteur, classe}}) && requete.ajouter({3411, {v, pu}});
  }
  if (!place) {
    Regle_Erreur(0, "Requ\352te C-Base non constitu\351e : bases CCAM non calcul\351es",
                 "Tarification des actes");
    return kStatutVODAbsent;
  }
  KOB_Trace_zone(Fen_Trace(), requete.donnees(), requete.longueur());
  ReponseVOD reponse;
  const uint16_t statut = VOD_Appliquer("C-Base", requete, reponse);
  char t[96];
  std::snprintf(t, sizeof t, "C-Base autonome = %X  (taille=%u)", statut,
                static_cast<unsigned>(reponse.longueur));
  tracer("\n\n");
  tracer(t);
  if (reponse.zone != nullptr && reponse.longueur != 0)
    KOB_Trace_zone(Fen_Trace(), reponse.zone, reponse.longueur);
  // Leaves before any write, so the files keep their "?" fees and earlier bases.
  if (statut != 0) return statut;

  std::vector<std::string> honoraires(p.nombre()), bases(p.nombre());
  const Liste anciennes =
      fichier_resultat != nullptr ? lire_resultat("Base_remboursement", fichier_resultat) : Liste{};
  // Starting from the present values lets acts of other codes, and CCAM acts without an answer, be
  // written back unchanged.
  for (std::size_t i = 0; i < p.nombre(); ++i) {
    honoraires[i] = p.honoraires[i];
    bases[i] = anciennes[i];
  }
  for (std::size_t v = 0; v < rangs.size(); ++v) {
    const std::size_t i = rangs[v];
    // Answers are matched by order: occurrence v + 1 of group 3421 belongs to the act at rangs[v].
    const std::optional<int64_t> lu = reponse.nombre(3421, static_cast<int32_t>(v) + 1, 4);
    if (!lu) continue;
    int64_t b = *lu;
    if (b == 0) {
      // Preset to 1 so that the zero base stands unless the lookup sets the indicator to 0. Only
      // then is the price from AppliquerRegleCPu tried.
      int32_t indicateur = 1;
      CCAM22_IndicateurCode(p.ccam[i].c_str(), p.date_acte(i).c_str(), 0, &indicateur);
      if (indicateur == 0) {
        const std::string cc = p.complement[i];
        char prix[16] = {};
        if (AppliquerRegleCPu(static_cast<int32_t>(specialite), convention.c_str(), caisse.c_str(),
                              drapeaux, p.ccam[i].c_str(), cc.empty() ? '\0' : cc[0],
                              cc.size() > 1 ? cc[1] : '\0', p.date_acte(i).c_str(), prix,
                              sizeof prix) != 0) {
          int64_t c = 0;
          // The price text is taken as whole hundredths: "2500" gives a base of 25.00. If it does
          // not read as an integer the base stays 0.
          if (entier(prix, &c)) b = c;
        }
      }
    }
    if (honoraires[i] == "?") honoraires[i] = euros(b);
    bases[i] = euros(b);
  }
  WritePrivateProfileString("Prestation", "Montant_honoraires", joindre(honoraires).c_str(),
                            fichier_actes);
  if (fichier_resultat != nullptr)
    WritePrivateProfileString(kTarification, "Base_remboursement", joindre(bases).c_str(),
                              fichier_resultat);
  return 0;
}

namespace {

// The rate and AMO amount of each prestation on the throw-away act line. A prestation whose
// amount cannot be had keeps its place with an empty item.
bool calculer_taux_amo(const Contexte& x, const char* fichier_actes) {
  // Runs after both pricing stages, so the fees and bases read here are the amounts they wrote.
  const Prestations p = lire_prestations(fichier_actes);
  const Liste bases = lire_resultat("Base_remboursement", x.resultat);
  const std::string caisse = Ini_LireCle("PS", "Caisse", "", Chemin_ProfilPrincipal(), kTaillePS);
  char aujourd_hui[16];
  DateDuJour(aujourd_hui);
  int64_t regime = 0, specialite = 0;
  entier(x.regime, &regime);
  entier(x.specialite, &specialite);
  std::vector<std::string> taux, amo;
  for (std::size_t i = 0; i < p.nombre(); ++i) {
    std::string code = p.code[i];
    if (p.est_ccam(i)) {
      const char* g = CCAM42_Consulter(p.ccam[i].c_str());
      // For a CCAM act the line carries the first three characters of the text found for its CCAM
      // code, or an empty code when nothing is found.
      code = std::string(g != nullptr ? g : "").substr(0, 3);
    }
    const int64_t base = centimes(bases[i], 0);
    // All acts take turns on the same line. The rate is put back to 0 and the AMO amount emptied
    // so that the previous act's results do not carry over. A failed write ends the stage before
    // either list is saved.
    if (!ecrire(zf::RoleDetail(zf::kDetailActe, zf::Role::code), code) ||
        !ecrire(zf::RoleDetail(zf::kDetailActe, zf::Role::date), p.date_acte(i) + "0000") ||
        !ecrire(zf::RoleDetail(zf::kDetailActe, zf::Role::base), std::to_string(base)) ||
        !ecrire(zf::RoleDetail(zf::kDetailActe, zf::Role::taux), "0") ||
        !ecrire(zf::RoleDetail(zf::kDetailActe, zf::Role::montant_amo), ""))
      return false;
    // This call and the next work on the line itself. The rate they leave there is read back below
    // when t stays under 1.
    Acte_TauxBase(x.fenetre, zf::kDetailActe, kLigne);
    // The coverage code is split after its first character: "12345" is passed as "1" and "2345".
    const std::string ald = x.couverture.substr(0, std::min<std::size_t>(1, x.couverture.size()));
    const std::string suite = x.couverture.size() > 1 ? x.couverture.substr(1, 4) : "";
    char justification[4] = {};
    int32_t t = 0;
    ChoisirTableExoneration(x.fenetre, zf::kDetailActe, kLigne, static_cast<int32_t>(regime),
                            static_cast<int32_t>(specialite), x.premier ? 1 : 0, 0, 0, ald.c_str(),
                            suite.c_str(), justification, &t);
    int64_t c = p.coefficient_centimes(i);
    char t4[64] = {};
    // Column 1 of TableT4 is a threshold compared with the coefficient in hundredths, so a
    // coefficient of 50 counts as 5000. Once it is reached, the rate becomes 100 unless column 2
    // begins with '0'. An unreadable threshold counts as 0; a code without an entry skips the
    // rule.
    if (!p.code[i].empty() &&
        Table_Lire(p.code[i].c_str(), p.code[i].size(), 1, "TableT4", t4, sizeof t4) == 1) {
      int64_t seuil = 0;
      if (!entier(t4, &seuil)) seuil = 0;
      char colonne2[64] = {};
      if (c >= seuil &&
          Table_Lire(p.code[i].c_str(), p.code[i].size(), 2, "TableT4", colonne2,
                     sizeof colonne2) == 1 &&
          colonne2[0] != '0')
        t = 100;
    }
    const std::string exo = p.exoneration[i];
    const char dernier = exo.empty() ? '\0' : exo.back();
    // Only the last character of the exemption counts. '7' forces 100 whatever was found before,
    // while '1' and '3' do so only when no rate has been set yet.
    if (dernier == '7' || (t < 1 && (dernier == '1' || dernier == '3'))) t = 100;
    int64_t seuil = 0;
    // For CCAM acts only: a base strictly above the threshold forces 100, and a base equal to it
    // does not. The threshold is looked up with today's date, not the act's.
    if (p.est_ccam(i) && TB07_Seuil(caisse.c_str(), aujourd_hui, &seuil) != 0 &&
        static_cast<uint64_t>(base) > static_cast<uint64_t>(seuil))
      t = 100;
    int64_t taux_ligne = 0;
    // A rate found above replaces the one in the line. Otherwise the line's rate is kept and
    // copied into t, so the saved list shows the rate actually applied.
    if (t >= 1) {
      if (!ecrire(zf::RoleDetail(zf::kDetailActe, zf::Role::taux), std::to_string(t))) return false;
    } else {
      KOB_Get_field_int(zf::kDetailActe, kLigne, zf::RoleDetail(zf::kDetailActe, zf::Role::taux),
                        ZoneFacture.donnees, ZoneFacture.utilise, &taux_ligne);
      t = static_cast<int32_t>(taux_ligne);
    }
    taux.push_back(std::to_string(t));
    // The base, rate and fee must all be in the line before Acte_AppliquerMTM runs, because the
    // AMO amount is read from the line right after it.
    if (!ecrire(zf::RoleDetail(zf::kDetailActe, zf::Role::honoraires),
                std::to_string(centimes(p.honoraires[i], 0))))
      return false;
    Acte_AppliquerMTM(zf::kDetailActe, kLigne);
    int64_t montant = 0;
    amo.push_back(KOB_Get_field_int(zf::kDetailActe, kLigne,
                                    zf::RoleDetail(zf::kDetailActe, zf::Role::montant_amo),
                                    ZoneFacture.donnees, ZoneFacture.utilise, &montant) != 0
                      ? euros(montant)
                      : "");
  }
  WritePrivateProfileString(kTarification, "Taux", joindre(taux).c_str(), x.resultat.c_str());
  WritePrivateProfileString(kTarification, "Montant_remboursable_AMO", joindre(amo).c_str(),
                            x.resultat.c_str());
  return true;
}

// The AMC amount of each prestation from the complementary tariff front.
void tarifer_amc(const Contexte& x, const char* fichier_actes) {
  const Prestations p = lire_prestations(fichier_actes);
  const Liste bases = lire_resultat("Base_remboursement", x.resultat);
  const Liste amo = lire_resultat("Montant_remboursable_AMO", x.resultat);
  // Decides both the default formula of each act and the value sent in group 3700.
  const bool couverte = (x.drapeaux & kCouvertureAMC) != 0;
  ZoneRequeteZUV requete, reponse;
  uint16_t statut = FrontZUV_Allouer(kCapaciteRequeteAMC, requete);
  if (statut == 0) {
    uint8_t* z = requete.donnees;
    const uint64_t cap = requete.capacite;
    // A reference, so each successful ajouter also advances the length that the request zone
    // itself carries to FrontZUV_Tarification.
    uint64_t& u = requete.utilise;
    bool place =
        ajouter(z, cap, u, 1, champs(7, {})) &&
        ajouter(z, cap, u, 2, champs(21, {{14, x.specialite}})) &&
        ajouter(z, cap, u, 101, champs(14, {{10, x.regime}, {11, kCaisseDefaut}, {12, "0000"}})) &&
        ajouter(z, cap, u, 102, champs(3, {})) && ajouter(z, cap, u, 103, champs(9, {})) &&
        ajouter(z, cap, u, 104, champs(18, {})) && ajouter(z, cap, u, 107, champs(6, {})) &&
        ajouter(z, cap, u, 1110, champs(6, {})) &&
        ajouter(z, cap, u, 1120, champs(17, {{6, x.specialite}})) &&
        ajouter(z, cap, u, 1130, champs(9, {})) &&
        ajouter(z, cap, u, 1321, champs(13, {{5, "0 T1"}})) &&
        ajouter(z, cap, u, 1410, champs(2, {})) && ajouter(z, cap, u, 1511, champs(2, {}));
    for (std::size_t i = 0; place && i < p.nombre(); ++i) {
      // The act number, counted from 1, opens groups 1610, 1820, 2020 and 3710 and ties them
      // together. It also names the formula key, such as "Formule_1".
      const std::string l = std::to_string(i + 1);
      // An unknown AMO amount is sent as an empty field, which keeps it distinct from a real zero.
      const std::string a = amo[i].empty() ? "" : std::to_string(centimes(amo[i], 0));
      place = ajouter(z, cap, u, 1610,
                      champs(16, {{1, l},
                                  {6, std::to_string(centimes(p.honoraires[i], 0))},
                                  {12, std::to_string(centimes(bases[i], 0))},
                                  {14, a}})) &&
              ajouter(z, cap, u, 1820, champs(2, {{1, l}})) &&
              ajouter(z, cap, u, 2020, champs(2, {{1, l}}));
      // The default "052$0" reads as code 052 with a count of 0. Without coverage the default is
      // empty, and an act with no formula gets no group 3710.
      const std::string formule = Ini_LireCle("AMC", ("Formule_" + l).c_str(),
                                              couverte ? "052$0" : "", fichier_actes, 1024);
      if (!place || formule.empty()) continue;
      std::vector<std::string> f;
      std::size_t debut = 0;
      for (;;) {
        const std::size_t fin = formule.find('$', debut);
        f.push_back(
            formule.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
        if (fin == std::string::npos) break;
        debut = fin + 1;
      }
      int64_t n = 0;
      // The second part counts the pairs of values that follow; when missing or unreadable it
      // counts as 0.
      if (f.size() < 2 || !entier(f[1], &n)) n = 0;
      // A group holds at most 127 fields: a longer formula cannot be sent.
      if (2 * n + 3 > 127) {
        // A count of 62 needs exactly 127 fields and passes; 63 would need 129.
        place = false;
        break;
      }
      // Act number, code and count, then two values per pair, padded with empty fields when the
      // formula is short. For act 1, "052$1$A" gives 1, 052, 1, A and an empty field.
      std::vector<std::string> g{l, f[0], f.size() > 1 ? f[1] : ""};
      for (int64_t k = 0; k < 2 * n; ++k) {
        const std::size_t j = 2 + static_cast<std::size_t>(k);
        g.push_back(j < f.size() ? f[j] : "");
      }
      place = ajouter(z, cap, u, 3710, g);
    }
    place = place && ajouter(z, cap, u, 3700, champs(2, {{1, couverte ? "1" : "0"}}));
    if (!place) {
      // A request that does not fit takes a status like a failed exchange, so both are reported by
      // the same call below.
      statut = kStatutZUVAbsent;
      tracer("\n\nTarification : requ\352te AMC trop longue");
    }
  }
  std::vector<std::string> amc;
  if (statut == 0) {
    KOB_Trace_zone(Fen_Trace(), requete.donnees, requete.utilise);
    statut = FrontZUV_Tarification('P', requete, reponse);
    char t[96];
    std::snprintf(t, sizeof t, "Tarification = %X  (taille=%u)", statut,
                  static_cast<unsigned>(reponse.utilise));
    tracer("\n\n");
    tracer(t);
  }
  if (statut != 0) KOB_Err_Code(x.fenetre, statut);
  if (reponse.donnees != nullptr && reponse.utilise != 0)
    KOB_Trace_zone(Fen_Trace(), reponse.donnees, reponse.utilise);
  if (statut == 0) {
    // A prestation without an answer keeps its place with an empty item.
    for (std::size_t i = 0; i < p.nombre(); ++i) {
      int64_t m = 0;
      const bool lu = KOB_Get_field_int(1610, static_cast<int32_t>(i) + 1, 15, reponse.donnees,
                                        reponse.utilise, &m) != 0;
      amc.push_back(lu ? euros(m) : "");
    }
  }
  // Written even after a failure, when amc has no items and the key gets an empty value.
  WritePrivateProfileString(kTarification, "Montant_remboursable_AMC", joindre(amc).c_str(),
                            x.resultat.c_str());
  // No earlier return exists in this function, so both zones are released on failure too.
  FrontZUV_Liberer(reponse);
  FrontZUV_Liberer(requete);
}

// Only upper-case letters match. Any other character gives 0, and the rights field is then not
// written.
uint32_t drapeaux_couverture(char lettre) {
  switch (lettre) {
    case 'U':
      return zf::kDroitC2S;
    case 'M':
      return zf::kDroitAME;
    case 'A':
      return zf::kDroitACSContratA;
    case 'B':
      return zf::kDroitACSContratB;
    case 'C':
      return zf::kDroitACSContratC;
    default:
      return 0;
  }
}

}  // namespace

// Returns 1 when there is no act file, -1 when the temporary invoice cannot be built, and
// otherwise the status of the CCAM stage. Failures in the rate or AMC stage are reported but do
// not change the result. While it runs, ZoneFacture and the profile keys for number and caisse
// hold temporary values, which the end of the function undoes.
int32_t KOB_Actes_simple(int64_t fenetre, const char* couverture, const char* couverture_suite,
                         bool premier_drapeau, bool second_drapeau, const char* lettre_couverture,
                         const char* regime, const char* praticien) {
  (void)couverture_suite;  // the coverage code's tail is read from the code itself
  std::string actes = Chemin_FichierInterfaceTexte("Actes.par");
  // Actes.par takes precedence; OBActes.par is used only in its absence.
  if (!Chemin_InterfaceExiste("Actes.par")) {
    if (!Chemin_InterfaceExiste("OBActes.par")) return 1;
    actes = Chemin_FichierInterfaceTexte("OBActes.par");
  }
  Contexte x;
  x.fenetre = fenetre;
  x.resultat = Chemin_FichierInterfaceTexte("Facture.par");
  // Removed so that no key from an earlier run survives in the results.
  std::remove(x.resultat.c_str());
  TerminerFacture();

  const char* profil = Chemin_ProfilPrincipal();
  // Both keys are saved before being replaced and are put back at the end. A return added between
  // these points would leave the temporary values in the profile.
  const std::string numero = Ini_LireCle("PS", "Num\351ro", "", profil, kTaillePS);
  const std::string caisse = Ini_LireCle("PS", "Caisse", "", profil, kTaillePS);
  WritePrivateProfileString("PS", "Num\351ro", kNumeroSimulation, profil);

  const std::string ps = praticien != nullptr ? praticien : "";
  x.couverture = std::string(couverture != nullptr ? couverture : "").substr(0, 5);
  x.premier = premier_drapeau;
  x.second = second_drapeau;
  x.regime = std::string(regime != nullptr ? regime : "").substr(0, 2);
  // The practitioner text is read by position: "011C991" gives specialty 01, convention 1, case C
  // and caisse 991. A missing or unexpected convention becomes 1, a missing or unexpected case N,
  // and a text under five characters takes the default caisse.
  x.specialite = ps.substr(0, 2);
  x.convention = ps.size() >= 3 && ps[2] >= '0' && ps[2] <= '3' ? ps.substr(2, 1) : "1";
  const char cas = ps.size() >= 4 && (ps[3] == 'C' || ps[3] == 'N' || ps[3] == 'O') ? ps[3] : 'N';
  x.caisse = ps.size() >= 5 ? ps.substr(4, 3) : kCaisseDefaut;
  const char lettre = lettre_couverture != nullptr ? lettre_couverture[0] : '\0';
  x.drapeaux = second_drapeau ? drapeaux_couverture(lettre) : 0;

  std::vector<uint8_t> zone(kCapaciteFacture, 0);
  // ZoneFacture points into this local vector, so it must be reset before the function returns.
  // Its length stays 0 until the groups have been appended.
  ZoneFacture = ZoneGroupes{zone.data(), zone.size(), 0, 0};
  uint64_t u = 0;
  const bool construite =
      ajouter(zone.data(), zone.size(), u, zf::kDrapeaux, champs(zf::kChampsDrapeaux, {})) &&
      ajouter(zone.data(), zone.size(), u, zf::kPraticien,
              champs(zf::kChampsPraticien,
                     {{1, kNumeroSimulation}, {2, "8"}, {5, x.convention}, {6, x.specialite}})) &&
      ajouter(zone.data(), zone.size(), u, zf::kCaisse,
              champs(zf::kChampsCaisse, {{1, x.regime}})) &&
      ajouter(zone.data(), zone.size(), u, zf::kDetailActe, champs(zf::kChampsDetailActe, {}));
  ZoneFacture.utilise = u;

  const std::string er = ReglagesPS_Chemin("ER.par");
  Ini_PreparerFichierPrive(er.c_str());
  WritePrivateProfileString(kNumeroSimulation, "CAS", std::string(1, cas).c_str(), er.c_str());
  Ini_ViderSiModifie(er.c_str());
  // The CCAM and rate stages read the caisse from the profile rather than from the context, so it
  // has to be there before they run.
  WritePrivateProfileString("PS", "Caisse", x.caisse.c_str(), profil);

  int32_t resultat = 0;
  if (!construite ||
      (x.drapeaux != 0 && zf::EcrireNombre(ZoneFacture, zf::kDrapeaux, 1,
                                           zf::champ::kDrapeauxDroits, x.drapeaux) != zf::kEcrit)) {
    Regle_Erreur(fenetre, "Zone facture pleine : actes non tarif\351s", "Tarification des actes");
    resultat = -1;
  } else {
    Prestation_InitialiserBases(actes.c_str(), x.resultat.c_str());
    Prestation_TarifierNGAP(actes.c_str(), x.resultat.c_str());
    // A non-zero status does not stop the run: rates and amounts are still calculated from the
    // bases already written.
    resultat = Prestation_TarifierCCAM(ZoneFacture.donnees, ZoneFacture.utilise, actes.c_str(),
                                       x.resultat.c_str());
    if (!calculer_taux_amo(x, actes.c_str()))
      Regle_Erreur(fenetre, "Zone facture pleine : taux non calcul\351s", "Tarification des actes");
    // Comes after the rate stage because it sends the AMO amounts saved there.
    if (second_drapeau) tarifer_amc(x, actes.c_str());
    if (majuscules(Ini_LireCle(Ini_SectionParametres(), "FluxXML", "N", profil, 8)) == "O")
      Pont_ConvertirParEnXML(x.resultat.c_str());
  }

  // Detaches the shared zone from the local buffer before that buffer is destroyed.
  ZoneFacture = ZoneGroupes{};
  // A key that had no value is taken out again.
  WritePrivateProfileString("PS", "Num\351ro", numero.empty() ? nullptr : numero.c_str(), profil);
  WritePrivateProfileString("PS", "Caisse", caisse.empty() ? nullptr : caisse.c_str(), profil);
  // With null section, key and value, the Windows call only flushes its cached copy of the
  // profile.
  WritePrivateProfileString(nullptr, nullptr, nullptr, profil);
  return resultat;
}
