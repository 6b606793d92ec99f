// The FSE made on the terminal (308): written into the invoice folder with the duplicate test,
// given their destination body, translated by the billing services and their index completed.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "cache_historique.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "services_installables.h"
#include "tla_interne.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;
using namespace tla;

namespace {

// Bytes asked for the zone in which TLA_PreparerTraductionFSE builds the input of one translation;
// if they can't be had, that invoice is skipped.
constexpr uint64_t kTailleTraduction = 524288;

// An absent field and an empty one both read as "". Code that must tell them apart calls champ
// directly, as the end test of TLA_PreparerTraductionFSE does.
std::string c(const uint8_t* z, uint64_t l, int32_t g, int32_t o, int32_t n) {
  return champ(z, l, g, o, n).value_or("");
}

std::string corbeille() { return dossier_factures() + "bak"; }

std::string titre_ecriture() {
  return std::string("Erreur d'écriture FSE TLA déchargée du TLA "_w1252.c_str()) + TLA_Etat.serie;
}

// The length compared by the duplicate test: the size less every 128-byte record, counted back
// from the end, whose first byte is 'A' or 'B'.
std::size_t longueur_comparee(const std::string& f) {
  // With 1000 bytes, an 'A' at offset 872 brings n to 872, then offset 744 is tested. The first
  // block that starts with another byte stops the count, and n >= 128 keeps the index inside the
  // string.
  std::size_t n = f.size();
  while (n >= 128 && (f[n - 128] == 'A' || f[n - 128] == 'B')) n -= 128;
  return n;
}

bool identiques(const std::string& a, const std::string& b) {
  // Both trimmed lengths must match before the bytes are compared, so two copies that differ only
  // in their trailing records count as the same invoice.
  const std::size_t la = longueur_comparee(a);
  return la == longueur_comparee(b) && a.compare(0, la, b, 0, la) == 0;
}

// AAAAMMJJ as JJ/MM/AAAA.
std::string jjmmaaaa(const std::string& d) {
  // A text under 8 characters comes back unchanged, so a missing date stays empty. "20240315"
  // gives "15/03/2024".
  if (d.size() < 8) return d;
  return d.substr(6, 2) + "/" + d.substr(4, 2) + "/" + d.substr(0, 4);
}

// A number of cents as units with 2 decimals.
std::string centimes(const std::string& t, const char* defaut = "") {
  // Only an empty text takes the default. "12345" gives "123.45" and "5" gives "0.05", the %02lld
  // keeping the leading zero of the cents.
  if (t.empty()) return defaut;
  const long long v = std::atoll(t.c_str());
  char s[32];
  std::snprintf(s, sizeof s, "%lld.%02lld", v / 100, v % 100);
  return s;
}

// A coefficient in hundredths: 2 decimals, 1 when the last digit is 0, none when both are.
std::string coefficient(const std::string& t) {
  // "100" gives "1", "150" gives "1.5" and "125" gives "1.25". An empty text counts as 0 and gives
  // "0".
  const long long v = std::atoll(t.c_str());
  char s[32];
  if (v % 100 == 0)
    std::snprintf(s, sizeof s, "%lld", v / 100);
  else if (v % 10 == 0)
    std::snprintf(s, sizeof s, "%lld.%lld", v / 100, (v % 100) / 10);
  else
    std::snprintf(s, sizeof s, "%lld.%02lld", v / 100, v % 100);
  return s;
}

std::string qualificatif(const std::string& t) {
  // Only the first letter counts. A letter outside the table is written as it stands, and an empty
  // field gets an explicit word rather than an empty list element.
  if (t.empty()) return std::string("Néant"_w1252.c_str());
  switch (t[0]) {
    case 'A': return "DA";
    case 'B': return "DA*ED";
    case 'C': return "DM*DE";
    case 'D': return "ED";
    case 'E': return "DE";
    case 'F': return "DD";
    case 'M': return "DM";
    default: return t.substr(0, 1);
  }
}

// Writes one translated act into the lists of section "Prestation".
struct Liste {
  // Path of the .hif index file that receives the lists.
  std::string index;
  void ajouter(const char* section, const char* cle, const std::string& element) const {
    Ini_AjouterListe(section, cle, element.c_str(), index.c_str());
  }
};

// Works in three passes: collect the acts of the three groups, sort them by place in the zone,
// then write each one. The block computed for each act ties the optional groups 2100 and 1840 to
// the act they follow.
void completer_actes(const Liste& liste, const uint8_t* z, uint64_t l) {
  // Field numbers of one act group, since the same value sits under a different number in 1610,
  // 1620 and 1630. For coefficient, domicile and jour, 0 means that the group has no such field
  // and the key is skipped.
  struct Champs {
    int32_t date, quantite, code, coefficient, montant, qualificatif, domicile, jour, taux;
  };
  // Act groups in zone order: walk the groups one by one.
  struct Acte {
    int32_t g;
    int32_t o;
    // Byte offset of the group in the zone, used both as sort key and as start of the act's block.
    uint64_t position;
  };
  // Occurrences are numbered from 1 within each group, and the first missing one ends the search
  // for that group.
  std::vector<Acte> actes;
  for (int32_t g : {1610, 1620, 1630})
    for (int32_t o = 1; KOB_Struct_exists(g, o, z, l) != 0; ++o)
      actes.push_back({g, o, KOB_Find_struct(g, o, z, l)});
  // The collection above goes group by group. Sorting by offset restores the order in which acts
  // of different groups are mixed in the zone, which is the order of the list elements.
  std::sort(actes.begin(), actes.end(),
            [](const Acte& a, const Acte& b) { return a.position < b.position; });
  const char* p = "Prestation";
  for (const Acte& a : actes) {
    const Champs k = a.g == 1610   ? Champs{2, 9, 4, 8, 6, 7, 3, 5, 13}
                     : a.g == 1620 ? Champs{2, 5, 3, 0, 4, 11, 0, 0, 8}
                                   : Champs{2, 4, 3, 0, 5, 11, 0, 0, 8};
    // The act's block: up to the next act group or group 1910.
    uint64_t fin = l;
    // Takes the nearest act that starts after this one. With acts at 400 and 900 and group 1910 at
    // 1500, the blocks are 400 to 900 and 900 to 1500.
    for (const Acte& b : actes)
      if (b.position > a.position && b.position < fin) fin = b.position;
    // Without this bound the last act would run to the end of the zone. A position that is not
    // after the act is ignored.
    const uint64_t total = KOB_Find_struct(1910, 1, z, l);
    if (total > a.position && total < fin) fin = total;
    // Searching from here makes occurrence 1 of 2100 or 1840 the one belonging to this act; a
    // search of the whole zone would give every act the first one found.
    const uint8_t* bloc = z + a.position;
    const uint64_t lb = fin - a.position;
    liste.ajouter(p, "Date", jjmmaaaa(c(z, l, a.g, a.o, k.date)));
    const std::string q = c(z, l, a.g, a.o, k.quantite);
    liste.ajouter(p, "Quantite", std::to_string(std::atoll(q.c_str())));
    // An act of group 1610 whose block holds a group 2100 is listed as "CCAM" in place of its own
    // code field.
    liste.ajouter(p, "Code", a.g == 1610 && KOB_Struct_exists(2100, 1, bloc, lb) != 0
                                 ? std::string("CCAM")
                                 : c(z, l, a.g, a.o, k.code));
    if (k.coefficient != 0) liste.ajouter(p, "Coefficient", coefficient(c(z, l, a.g, a.o, k.coefficient)));
    liste.ajouter(p, "Montant_honoraires", centimes(c(z, l, a.g, a.o, k.montant), "0.00"));
    liste.ajouter(p, "Qualificatif_depense", qualificatif(c(z, l, a.g, a.o, k.qualificatif)));
    if (k.domicile != 0)
      liste.ajouter(p, "Domicile", c(z, l, a.g, a.o, k.domicile).rfind("1", 0) == 0 ? "O" : "N");
    // One letter feeds three lists: F, N or U puts "O" in one of them and "N" in the two others,
    // and any other value puts "N" in all three.
    if (k.jour != 0) {
      const std::string j = c(z, l, a.g, a.o, k.jour);
      liste.ajouter(p, "D_JF", j == "F" ? "O" : "N");
      liste.ajouter(p, "Nuit", j == "N" ? "O" : "N");
      liste.ajouter(p, "Urgence", j == "U" ? "O" : "N");
    }
    // The rate goes to section "Tarification", unlike the other values of the act. The passage
    // through a number drops leading zeros and turns a missing rate into "0".
    liste.ajouter("Tarification", "Taux", std::to_string(std::atoll(c(z, l, a.g, a.o, k.taux).c_str())));
    if (a.g == 1610 && KOB_Struct_exists(1840, 1, bloc, lb) != 0) {
      liste.ajouter(p, "DEP", "O");
      liste.ajouter(p, "Code_accord_DEP", c(bloc, lb, 1840, 1, 2));
      liste.ajouter(p, "Date_DEP", jjmmaaaa(c(bloc, lb, 1840, 1, 3)));
    } else {
      // Placeholders for an act without group 1840, so that the three DEP lists receive one
      // element per act and keep the same rank for the same act.
      liste.ajouter(p, "DEP", "N");
      liste.ajouter(p, "Code_accord_DEP", "0");
      liste.ajouter(p, "Date_DEP", "01/01/00");
    }
  }
}

}  // namespace

// Walks the groups 72 of the zone and returns how many invoices were written; non_ecrites counts
// those that failed. The zone changes on the way: identical invoices are removed and false
// duplicates are flagged, so longueur is both input and output.
int32_t TLA_EcrireFSEDechargees(int64_t fenetre, uint8_t* zone, uint64_t capacite,
                                uint64_t* longueur, int32_t* non_ecrites) {
  *non_ecrites = 0;
  const std::string dossier = dossier_factures();
  // Nothing is counted as failed here. The caller recognises this case by a result of 0 with
  // groups 72 still in the zone.
  if (!existe(dossier)) return 0;
  int32_t ecrites = 0;
  // The loop header doesn't advance o, because a deletion brings the next group to the same
  // number. Each path that leaves its group in the zone must do ++o itself, or the loop would not
  // end.
  for (int32_t o = 1; KOB_Struct_exists(72, o, zone, *longueur) != 0;) {
    const std::string brut = c(zone, *longueur, 72, o, 3);
    // The number becomes part of a file name and an index section, so it is checked before either
    // is built.
    if (!id_valide(brut)) {
      erreur(fenetre, "FSE " + brut + " : numéro de facture invalide"_w1252.c_str() +
                          std::string("\n-> déchargement de cette FSE abandonné"_w1252.c_str()),
             titre_ecriture());
      ++*non_ecrites;
      ++o;
      continue;
    }
    const std::string id = id9(brut);
    const std::string fse = c(zone, *longueur, 72, o, 1);
    std::string cible = dossier + "/File" + id + ".fse";
    std::string index = chemin_index(cible);
    bool faux_doublon = false;
    // RegroupFSE is written by TLA_CompleterIndexFSE after translation. While it is empty, an
    // invoice already on disk is not compared but written again, which lets an interrupted
    // download be resumed.
    if (!cle_index(index, id, "RegroupFSE").empty()) {
      auto existant = lire_fichier(cible);
      // The second name is the one TLA_PreparerTraductionFSE gives to an invoice whose destination
      // body was not found. If neither file can be read, the invoice is handled as a false
      // duplicate.
      if (!existant) existant = lire_fichier(dossier + "/File" + id + ".fs_");
      if (existant && identiques(*existant, fse)) {
        erreur(fenetre,
               "FSE " + id + " déjà existante et identique"_w1252.c_str() +
                   std::string("\n-> déchargement de cette FSE abandonné"_w1252.c_str()),
               titre_ecriture());
        TLA_Etat.identification_valide = 0;
        *longueur += KOB_Delete_struct(72, o, zone, *longueur);
        // No ++o, since the following group now bears number o. Nor is this a failure:
        // TLA_DechargerFSETLA finds the number of identical invoices from the groups that have
        // gone.
        continue;
      }
      erreur(fenetre,
             "FSE " + id + " déjà existante et différente (faux doublon)"_w1252.c_str() +
                 std::string("\n-> annulation et déchargement de cette FSE dans la Corbeille"
                             "\n-> augmenter la tranche TLA de 1"_w1252.c_str()) +
                 std::string("\n>> Cette FSE doit être refaite en la relisant et en utilisant :"
                             "\n   le circuit papier traditionnel"_w1252.c_str()),
             titre_ecriture());
      // The invoice already on the workstation stays as it is; the different one goes to the
      // trash folder.
      ::mkdir(corbeille().c_str(), 0777);
      // File and index move together to the trash folder, so the writes below leave the first
      // invoice and its index alone.
      cible = corbeille() + "/File" + id + ".fse";
      index = chemin_index(cible);
      faux_doublon = true;
    }
    // The result of mkdir is not tested: if the trash folder could not be made, the write fails
    // here and is reported.
    if (!ecrire_fichier_sur(cible, fse)) {
      erreur(fenetre, "Ecriture de la FSE " + id + " impossible", titre_ecriture());
      ++*non_ecrites;
      ++o;
      continue;
    }
    Ini_EcrirePrive(index.c_str());  // the index names the patient: its owner's only
    ecrire(id.c_str(), "NumPS", c(zone, *longueur, 72, o, 4).substr(0, 8).c_str(), index.c_str());
    ecrire(id.c_str(), "Type", "KORUM", index.c_str());
    if (faux_doublon) ecrire(id.c_str(), "ErreurFSE", "faux doublon TLA", index.c_str());
    // An invoice whose index can't be flushed counts as not written, which later holds back the
    // erasure on the terminal.
    if (!vider_index(index)) {
      ++*non_ecrites;
      ++o;
      continue;
    }
    // Ends the private mode set before the first key, now that the index has been flushed.
    Ini_EcrirePrive(index.c_str(), false);
    const std::string dossier_cible = faux_doublon ? corbeille() : dossier;
    // The old entry is removed first so that an invoice written a second time is not listed twice.
    Cache_SupprimerEntree(dossier_cible.c_str(), id.c_str());
    Cache_AjouterEntree(dossier_cible.c_str(), index.c_str(), id.c_str());
    // This "X" tells TLA_PreparerTraductionFSE to look in the trash folder, and is passed on in
    // group 73 to TLA_CompleterIndexFSE. It lengthens the zone, hence the spare room made by the
    // caller.
    if (faux_doublon)
      *longueur += KOB_Replace_field(72, o, 2, zone, capacite, *longueur, "X", 1);
    tracer_texte("\n\nEcriture de la FSE: " + cible);
    ++ecrites;
    ++o;
  }
  return ecrites;
}

// Builds the one-group zone (73) that the translation takes for invoice number *occurrence. It
// returns 1 only when the allocation fails, leaving *occurrence as it was; otherwise it advances
// it. The caller owns *sortie and frees it, even when *fin is set, as a group 73 is produced then
// too.
int32_t TLA_PreparerTraductionFSE(int32_t cas, int64_t fenetre, const uint8_t* zone,
                                  uint64_t longueur, uint8_t** sortie, uint64_t* taille,
                                  int32_t* occurrence, int32_t* fin) {
  *sortie = nullptr;
  *taille = 0;
  DefinirCasSimulation(cas);
  ZoneExtensible z;
  if (!z.allouer(kTailleTraduction)) {
    erreur(fenetre, "Erreur allocation Bloc", "Fonction Korum");
    return 1;
  }
  const int32_t n = *occurrence;
  const auto fse = champ(zone, longueur, 72, n, 1);
  // An absent field means there is no such invoice; a present but empty one doesn't end the run.
  if (!fse) *fin = 1;
  const std::string drapeau = c(zone, longueur, 72, n, 2);
  std::string organisme;
  if (*fin == 0) {
    const std::string brut = c(zone, longueur, 72, n, 3);
    const std::string id = id9(brut);
    const std::string dossier = drapeau.rfind("X", 0) == 0 ? corbeille() : dossier_factures();
    const std::string fichier = dossier + "/File" + id + ".fse";
    char code[4] = {};
    const std::string regime = c(zone, longueur, 72, n, 5).substr(0, 2);
    const std::string caisse = c(zone, longueur, 72, n, 6).substr(0, 3);
    const std::string centre = c(zone, longueur, 72, n, 7).substr(0, 4);
    // A result other than 0 means that the body was found and its code placed in the buffer.
    if (tla_services().chercher_organisme(regime.c_str(), caisse.c_str(), centre.c_str(), code) !=
        0) {
      // At most 3 characters are taken, whether or not the service ended the code with a zero.
      organisme.assign(code, strnlen(code, 3));
    } else if (id_valide(brut)) {
      // Body not found: the error is noted in the index, where TLA_CompleterIndexFSE picks it up
      // for the listing line, and the file is renamed. The code stays empty but translation still
      // goes ahead. An invalid number is passed over, as no file was written under it.
      erreur(fenetre, "Caisse ou/et centre gestionnaire incorrects",
             std::string("Données FSE erronées"_w1252.c_str()));
      ecrire(id.c_str(), "Erreur", "TLA", chemin_index(fichier).c_str());
      vider_index(chemin_index(fichier));
      // Replaces the 4 characters of ".fse"; TLA_EcrireFSEDechargees looks for this name in its
      // duplicate test.
      const std::string erreur_fichier = fichier.substr(0, fichier.size() - 4) + ".fs_";
      std::remove(erreur_fichier.c_str());
      std::rename(fichier.c_str(), erreur_fichier.c_str());
    }
  }
  // Field 1 is the false duplicate flag, field 2 the body code and field 3 the invoice itself; the
  // two functions called next rely on this order.
  z.ajouter(73, {drapeau, organisme, fse.value_or("")});
  ++*occurrence;
  *taille = z.utilise();
  *sortie = z.ceder();
  return 0;
}

int32_t TLA_CompleterOrganisme(int64_t, uint8_t* zone, uint64_t capacite, uint64_t* longueur) {
  // Fills in "000" when no body was found. The zone may grow by these characters, so capacite must
  // exceed *longueur.
  if (c(zone, *longueur, 73, 1, 2).empty())
    *longueur += KOB_Replace_field(73, 1, 2, zone, capacite, *longueur, "000", 3);
  return 0;
}

// Reads the flag from the translation's input (entree) and everything else from its result (t).
// Returns 1 when the final flush of the index succeeds and 0 otherwise, including when the folder
// is missing or the number is invalid.
int32_t TLA_CompleterIndexFSE(int64_t fenetre, const uint8_t* entree, uint64_t le,
                              const uint8_t* t, uint64_t lt) {
  const std::string dossier_base = dossier_factures();
  if (!existe(dossier_base)) return 0;
  const bool faux = c(entree, le, 73, 1, 1).rfind("X", 0) == 0;
  const std::string brut = c(t, lt, 1110, 1, 1);
  if (!id_valide(brut)) return 0;
  const std::string id = id9(brut);
  const std::string index = (faux ? corbeille() : dossier_base) + "/File" + id + ".hif";
  const char* f = index.c_str();
  const char* s = id.c_str();
  auto cle = [&](const char* section, const char* k, const std::string& v) {
    ecrire(section, k, v.c_str(), f);
  };
  // 1, 2: grouping value and date.
  if (cle_index(index, id, "ErreurFSE").empty()) cle(s, "RegroupFSE", c(t, lt, 6, 1, 1).substr(0, 40));
  // Must come before ecrire_espace_secondaire, called at the end, which writes out the workspace
  // prepared here.
  tla_services().preparer_espace_secondaire(fenetre, id.c_str(), c(t, lt, 1110, 1, 3).c_str());
  cle(s, "Date", c(t, lt, 1110, 1, 3));
  // The beneficiary as PatTLA.par knows it.
  char patients[1024];
  Chemin_FichierInterface("PatTLA.par", patients, sizeof patients);
  // The birth value is built once because it serves both the section name in PatTLA.par and the
  // patient key.
  const std::string naissance = c(t, lt, 1130, 1, 4) + c(t, lt, 1130, 1, 5);
  const std::string section_patient =
      (c(t, lt, 1130, 1, 2) + c(t, lt, 1130, 1, 3) + "_" + naissance).substr(0, 63);
  const std::string nom = lire(section_patient.c_str(), "Nom", "", 128, patients);
  const std::string prenom =
      lire(section_patient.c_str(), std::string("Prénom"_w1252.c_str()).c_str(), "", 128, patients);
  const std::string qualite =
      lire(section_patient.c_str(), std::string("Qualité"_w1252.c_str()).c_str(), "", 128, patients);
  // 3: total and the listing line.
  const std::string total = centimes(c(t, lt, 1910, 1, 2), "0.00");
  cle("Tarification", "Total_honoraires", total);
  std::string info = nom + " " + prenom + "\xFF\x81\x40" + total + "E";
  // An invoice without a known body has "TLA" under this key, so its line ends with " - TLA".
  const std::string e = cle_index(index, id, "Erreur");
  if (!e.empty()) info += " - " + e;
  cle(s, "Info", info.substr(0, 127));
  // Flushed before the cache update, which is given the path of the index, so that the file
  // already holds the new date and listing line.
  vider_index(index);
  Cache_MettreAJourEntree((faux ? corbeille() : dossier_base).c_str(), f, s);
  // 4: the patient key.
  cle("Facture", "Cle_patient",
      nom + "/" + prenom + "/" + qualite + "/" + naissance + "/" + c(t, lt, 1130, 1, 2).substr(0, 13));
  // 5: prescription.
  for (const auto& [g, champ_date] : {std::pair{1211, 3}, std::pair{1213, 4}, std::pair{1214, 4}}) {
    // The first group present wins and the break ends the search. The date is field 3 in 1211 but
    // field 4 in the two others, and for 1211 the speciality comes from group 1210.
    if (KOB_Struct_exists(g, 1, t, lt) == 0) continue;
    cle("Prescription", "Date", jjmmaaaa(c(t, lt, g, 1, champ_date)));
    cle("Prescription", "Numero", c(t, lt, g, 1, 1));
    cle("Prescription", "Cle", c(t, lt, g, 1, 2));
    cle("Prescription", "Code_specialite", g == 1211 ? c(t, lt, 1210, 1, 1) : c(t, lt, g, 1, 3));
    break;
  }
  // 6: insurer.
  cle("Assurance", "Organisme", c(t, lt, 1310, 1, 1) + c(t, lt, 1310, 1, 2) + c(t, lt, 1310, 1, 3));
  // 7: tiers payant.
  int v = std::atoi(c(t, lt, 1410, 1, 1).c_str());
  // With "99", 1 becomes 4 and 2 becomes 3. In the table below this keeps the compulsory part and
  // turns the complementary part from N to O.
  if (c(t, lt, 1321, 1, 1) == "99" && (v == 1 || v == 2)) v = 5 - v;
  static const char* const kTiers[][2] = {{"N", "N"}, {"O", "N"}, {"O", "O"}, {"N", "O"}, {"O", "N"}};
  bool tp_amo = false, tp_amc = false;
  // A missing field reads as 0 and falls outside the table: neither key is written and both parts
  // count as not paid by the third party.
  if (v >= 1 && v <= 5) {
    cle("Remboursement", "Tiers_payant_partie_obligatoire", kTiers[v - 1][0]);
    cle("Remboursement", "Tiers_payant_partie_complementaire", kTiers[v - 1][1]);
    tp_amo = kTiers[v - 1][0][0] == 'O';
    tp_amc = kTiers[v - 1][1][0] == 'O';
  }
  // 8: complementary insurer.
  if (KOB_Struct_exists(1321, 1, t, lt) != 0) {
    cle("Remboursement", "AMC", "O");
    if (!c(t, lt, 1321, 1, 2).empty()) cle("AMC", "Numero", c(t, lt, 1321, 1, 2));
  }
  // 9: insurance nature.
  if (KOB_Struct_exists(1512, 1, t, lt) != 0) {
    cle("Assurance", "Nature", "30");
    cle("Assurance", "Date", jjmmaaaa(c(t, lt, 1512, 1, 1)));
  } else if (KOB_Struct_exists(1513, 1, t, lt) != 0) {
    cle("Assurance", "Nature", "41");
    cle("Assurance", "Date", jjmmaaaa(c(t, lt, 1513, 1, 1)));
  } else if (KOB_Struct_exists(1515, 1, t, lt) != 0) {
    cle("Assurance", "Nature", "22");
  } else {
    cle("Assurance", "Nature", "10");
    if (KOB_Struct_exists(1511, 1, t, lt) != 0) cle("Assurance", "Date", jjmmaaaa(c(t, lt, 1511, 1, 1)));
  }
  // 10: acts.
  completer_actes(Liste{index}, t, lt);
  // 11: totals.
  const long long honoraires = std::atoll(c(t, lt, 1910, 1, 2).c_str());
  const long long amo = std::atoll(c(t, lt, 1910, 1, 3).c_str());
  const long long amc = std::atoll(c(t, lt, 1910, 1, 6).c_str());
  cle("Tarification", "Total_AMO", centimes(c(t, lt, 1910, 1, 3), "0.00"));
  cle("Tarification", "Total_AMC", centimes(c(t, lt, 1910, 1, 6), "0.00"));
  // Only a part under tiers payant is deducted. With 5000 in fees, 3500 AMO and 1500 AMC, and
  // tiers payant on the AMO alone, the insured pays 1500, written "15.00".
  long long assure = honoraires - (tp_amo ? amo : 0) - (tp_amc ? amc : 0);
  // Parts that add up to more than the fees give 0 rather than a negative amount.
  if (assure < 0) assure = 0;
  cle("Tarification", "Total_assure", centimes(std::to_string(assure)));
  // The result is kept rather than returned at once, so the workspace image is written even if
  // this flush fails.
  const bool ecrit = vider_index(index);
  // 12: the workspace image beside the index.
  tla_services().ecrire_espace_secondaire((faux ? corbeille() : dossier_base).c_str());
  tracer_texte("\n\nComplément de la FSE: "_w1252.c_str() + index);
  return ecrit ? 1 : 0;
}

// Runs the whole unloading in a fixed order: prepare, read the terminal, write to disk, translate,
// erase. Erasure comes last, so an early return at an earlier step leaves the invoices on the
// terminal.
void TLA_DechargerFSETLA(int64_t fenetre) {
  const std::string titre = std::string("Déchargement FSE du TLA"_w1252.c_str());
  if (!garde_carte(fenetre, titre)) return;
  EtatTLA& t = TLA_Etat;
  if (t.fse_terminal <= 0) return;
  ligne_etat(fenetre, std::string("Déchargement de FSE du TLA..."_w1252.c_str()));
  // Filled by the preparation and used again, with numero, for the final erasure.
  char ressource_ps[kTailleRessource] = {};
  char ressource_lecteur[kTailleRessource] = {};
  char numero[16] = {};
  const int32_t r = TLA_PreparerDechargement(TLA_CasOperations, fenetre, ressource_ps,
                                             ressource_lecteur, TLA_CodePorteurCPS, numero);
  tracer("\nDLG Décharger FSETLA (cas %u) = %X"_w1252.c_str(),
         static_cast<unsigned>(TLA_CasOperations), static_cast<unsigned>(r));
  if (r != 0) {
    ligne_erreur(fenetre, std::string("Erreur déchargement FSE TLA"_w1252.c_str()));
    return;
  }
  uint8_t* brut = nullptr;
  uint64_t taille = 0;
  const uint16_t s = Appel_KOB_DechargerFSETLA(ressource_ps, ressource_lecteur,
                                               TLA_CodePorteurCPS, numero, &brut, &taille);
  tracer("\nDecharger FSETLA = %X  (taille = %u)", s, static_cast<unsigned>(taille));
  // A copy with room, so that the flag of a false duplicate can be set in place.
  std::vector<uint8_t> zone(brut, brut + (brut != nullptr ? taille : 0));
  // Freed before the status is tested, so that the error path releases it too; the work goes on
  // with the copy.
  if (brut != nullptr) Appel_KOB_LibererZoneMem(brut);
  if (s != 0) {
    ligne_erreur(fenetre, std::string("Erreur déchargement FSE TLA, vérifiez et recommencez"_w1252.c_str()));
    KOB_Err_Code(fenetre, s);
    return;
  }
  journal(fenetre, std::string(">> Déchargement FSE TLA achevé"_w1252.c_str()));
  ligne_etat(fenetre, "FSE TLA déchargée"_w1252.c_str());
  if (zone.empty()) return;
  const uint64_t occurrences72 = static_cast<uint64_t>(occurrences(zone.data(), taille, 72));
  // Allows 8 bytes per group 72 for its flag, plus 8. Three groups give taille + 32. From here
  // zone.size() is the capacity and longueur the part in use.
  zone.resize(taille + 8 * occurrences72 + 8);
  int32_t non_ecrites = 0;
  uint64_t longueur = taille;
  const int32_t ecrites = TLA_EcrireFSEDechargees(fenetre, zone.data(), zone.size(), &longueur,
                                                  &non_ecrites);
  const bool restantes = KOB_Struct_exists(72, 1, zone.data(), longueur) != 0;
  // Those found identical on the workstation were taken out of the zone.
  const int32_t identiques =
      static_cast<int32_t>(occurrences72) - occurrences(zone.data(), longueur, 72);
  // Zero written with no group left means that all were identical: this is not an error, and the
  // run goes on to the erasure.
  if (ecrites == 0 && restantes) {
    ligne_erreur(fenetre, std::string("Ecriture FSE TLA impossible, vérifiez et recommencez"_w1252.c_str()));
    erreur(fenetre, "Ecriture FSE TLA impossible", std::string("Erreur système"_w1252.c_str()));
    return;
  }
  int32_t n = 1;
  for (int32_t fin = 0; fin == 0 && KOB_Struct_exists(72, n, zone.data(), longueur) != 0;) {
    uint8_t* entree = nullptr;
    uint64_t le = 0;
    // Kept because n is advanced inside the call, except on failure.
    const int32_t occurrence = n;
    const int32_t p = TLA_PreparerTraductionFSE(TLA_CasOperations, fenetre, zone.data(), longueur,
                                                &entree, &le, &n, &fin);
    tracer("\nDLG Traduire FSE (cas %u) = %X   (taille = %lu)",
           static_cast<unsigned>(TLA_CasOperations), static_cast<unsigned>(p),
           static_cast<unsigned long>(le));
    if (p != 0) {
      ligne_erreur(fenetre, "Erreur traduction FSE");
      // Steps over the invoice that failed; without this the loop would try the same one again.
      n = occurrence + 1;
      continue;
    }
    if (fin != 0) {
      if (entree != nullptr) Appel_KOB_LibererZoneMem(entree);
      break;
    }
    // Room for the destination body code.
    std::vector<uint8_t> traduire(entree, entree + le);
    Appel_KOB_LibererZoneMem(entree);
    // Spare bytes for the "000" that TLA_CompleterOrganisme may add; le then gives the real
    // length.
    traduire.resize(le + 8);
    TLA_CompleterOrganisme(fenetre, traduire.data(), traduire.size(), &le);
    uint8_t* traduction = nullptr;
    uint64_t lt = 0;
    const uint16_t st = Appel_KOB_TraduireFSE(traduire.data(), le, &traduction, &lt);
    tracer("\nTraduire FSE = %X  (taille = %u)", st, static_cast<unsigned>(lt));
    if (st != 0) {
      // A failed translation is reported but doesn't stop the loop or prevent the erasure, since
      // the invoice file is already on disk.
      ligne_erreur(fenetre, std::string("Erreur traduction FSE, vérifiez et recommencez"_w1252.c_str()));
      KOB_Err_Code(fenetre, st);
    } else {
      ligne_etat(fenetre, "FSE traduite");
      if (traduction != nullptr && lt != 0 &&
          TLA_CompleterIndexFSE(fenetre, traduire.data(), le, traduction, lt) == 0) {
        ligne_erreur(fenetre, std::string("Complément FSE TLA impossible, vérifiez et recommencez"_w1252.c_str()));
        erreur(fenetre, std::string("Complément FSE TLA impossible"_w1252.c_str()),
               std::string("Erreur système"_w1252.c_str()));
      }
    }
    if (traduction != nullptr) Appel_KOB_LibererZoneMem(traduction);
  }
  ligne_etat(fenetre, "Fin de la traduction des FSE");
  // The terminal's FSE are erased only when every one it counts is on the workstation's disk.
  if (non_ecrites != 0 || ecrites + identiques < t.fse_terminal) {
    // With 5 on the terminal, 3 written and 2 identical allow the erasure, while 3 and 1 put it
    // off. The invoices then stay on the terminal for a later unloading.
    ligne_erreur(fenetre, std::string("Effacement FSE TLA du TLA différé"_w1252.c_str()));
    return;
  }
  ligne_etat(fenetre, "Effacement FSE TLA du TLA...");
  if (Appel_KOB_EffacerTLA(ressource_ps, ressource_lecteur, TLA_CodePorteurCPS, numero, "TLA") !=
      0) {
    ligne_erreur(fenetre, "Erreur effacement FSE TLA");
    return;
  }
  // Reset only after a successful erasure; the test at the top of the function then makes a new
  // call return at once.
  t.fse_terminal = 0;
  tracer("\nEffacer FSETLA = %X", 0u);
}
