/*
 * Turns the patient card's beneficiaries into an HTML choice page and repairs their birth dates
 * along two separate paths. The automatic path runs through the bridge service and patches two
 * century characters in place, so the zone never changes length. The path asked for by command 52
 * replaces whole fields in the rights and summary zones, which may grow, and then brings the
 * panel, the main profile and Patient.par into line. Both find their data through `champ`, whose
 * results point into the zone itself, so a result has to be looked up again once that zone has
 * been rewritten.
 */
#include "liste_beneficiaires.h"

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "beneficiaires.h"
#include "chemins.h"
#include "commande.h"
#include "conteneurs.h"
#include "coquille.h"
#include "couverture.h"
#include "date_carte.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "flux_patient.h"
#include "horloge_systeme.h"
#include "profils.h"
#include "services_pont.h"
#include "tables_tab.h"
#include "xml.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kGroupeIdentite = 5;
constexpr int32_t kGroupeBeneficiaire = 104;
constexpr int32_t kChampDateDroits = 12;
constexpr int32_t kChampQualiteDroits = 14;
constexpr int32_t kQualiteEnfant = 6;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauxQuestion = 0x22;  // "Oui"/"Non", warning icon

// A view on a field's bytes inside the zone, not a copy: it holds while the zone stays in place
// and unchanged.
struct ChampLu {
  bool present = false;
  std::string_view texte;
  uint64_t decalage = 0;  // offset of the data in the zone
};

// A null zone and a missing field both give the default value, with `present` false and an empty
// text, so callers may use `texte` without testing first. `present` tells a missing field from one
// that is there but empty.
ChampLu champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return {};
  return {true, {reinterpret_cast<const char*>(d), static_cast<std::size_t>(l)},
          static_cast<uint64_t>(d - zone)};
}

std::string echappe(std::string_view t) {
  // The longest entity, `&quot;`, takes six characters, so six per input character plus a
  // terminator is enough: five characters get 31 bytes. A zero or negative result gives an empty
  // string.
  std::vector<char> sortie(t.size() * 6 + 1);
  const int64_t n = Xml_EncoderEntites(sortie.data(), sortie.size(), t.data(), t.size());
  return std::string(sortie.data(), static_cast<std::size_t>(n > 0 ? n : 0));
}

std::string jjmmaaaa(std::string_view d) {
  // "19850712" becomes "12/07/1985", and anything after the eighth character is dropped. A shorter
  // text, the empty one of a missing field included, is returned as it stands.
  if (d.size() < 8) return std::string(d);
  return std::string(d.substr(6, 2)) + "/" + std::string(d.substr(4, 2)) + "/" +
         std::string(d.substr(0, 4));
}

int annee_courante() {
  const timeval t = thelvane::plateforme::maintenant();
  const time_t s = t.tv_sec;
  std::tm tm{};
  localtime_r(&s, &tm);
  return tm.tm_year + 1900;
}

const char* profil() { return Chemin_ProfilPrincipal(); }
const char* section_beneficiaire() { return "Bénéficiaire"_w1252.c_str(); }

void ligne(std::string& page, std::string_view texte) {
  // The CR goes before each line except the first, which leaves the last line of the page without
  // one.
  if (!page.empty()) page += '\r';
  page.append(texte);
}

}  // namespace

Tampon* ListeBeneficiairesHtml() {
  const uint8_t* zone = ZoneCartePatient.donnees;
  const uint64_t utilise = zone != nullptr ? ZoneCartePatient.utilise : 0;
  std::string page;
  ligne(page, "<html>");
  ligne(page, "<head><title>Liste bénéficiares OB</title></head>"_w1252.c_str());
  ligne(page, "<body bgcolor=\"#FFFFFF\">");
  ligne(page, "<center>");
  ligne(page, "<form action=\"thelvanehide\" method=\"get\" enctype=\"text/plain\">");
  ligne(page, "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">");
  ligne(page, "<tr><th width=\"5%\"></th><th width=\"25%\" align=\"left\">Nom</th>"
              "<th width=\"25%\" align=\"left\">Prénom</th>"
              "<th width=\"20%\" align=\"left\">Qualité</th>"
              "<th width=\"25%\" align=\"left\">Date de naissance</th></tr>"_w1252.c_str());
  const int32_t nombre = NombreBeneficiaires(zone, utilise);
  // Beneficiaries are numbered from 1, and that number is both the occurrence read in group 5 and
  // the value of the radio button.
  for (int32_t k = 1; k <= nombre; ++k) {
    const ChampLu nom = champ(kGroupeIdentite, k, 1, zone, utilise);
    const ChampLu prenom = champ(kGroupeIdentite, k, 3, zone, utilise);
    const ChampLu date = champ(kGroupeIdentite, k, 5, zone, utilise);
    const ChampLu rang = champ(kGroupeIdentite, k, 6, zone, utilise);
    const ChampLu qualite = champ(kGroupeIdentite, k, 7, zone, utilise);
    char libelle[256] = {};
    // The table is asked only for a qualité that is there and not empty. When the code isn't found
    // the label is cleared, and the row is still listed with an empty cell.
    if (qualite.present && !qualite.texte.empty() &&
        Table_LireCode(std::atoi(std::string(qualite.texte).c_str()), 1, "Qualite", libelle,
                       sizeof libelle) == 0)
      libelle[0] = '\0';
    std::string naissance = jjmmaaaa(date.texte);
    // The rank follows the date after a hyphen, as in "12/07/1985-2".
    if (rang.present) naissance += "-" + std::string(rang.texte);
    const std::string n = std::to_string(k);
    ligne(page, "<tr><td width=\"5%\"><input type=\"radio\" name=\"K\" value=\"" + n + "\"></td>"
                "<td width=\"25%\">" + echappe(nom.texte) + "</td>"
                "<td width=\"25%\">" + echappe(prenom.texte) + "</td>"
                "<td width=\"20%\">" + echappe(libelle) + "</td>"
                "<td width=\"25%\">" + echappe(naissance) + "</td></tr>");
  }
  ligne(page, "</table>");
  ligne(page, "<br>");
  ligne(page, "<input type=\"submit\" value=\"Sélectionner\" style=\"font-size: 24px;\">"
              "<input type=\"reset\" value=\"Annuler\" style=\"font-size: 24px;\">"_w1252.c_str());
  ligne(page, "</form>");
  ligne(page, "</center>");
  ligne(page, "</body>");
  ligne(page, "</html>");
  Tampon* t = NouveauTamponTaille(static_cast<uint32_t>(page.size()));
  if (t != nullptr) AffecterTamponN(t, page.data(), static_cast<uint32_t>(page.size()));
  return t;
}

uint64_t Beneficiaire_CorrigerDateNaissance(uint8_t* zone, uint64_t longueur) {
  // Nothing is touched without a zone, with the option off, or when the first beneficiary has no
  // qualité field.
  if (zone == nullptr ||
      Ini_LireOuiNon(Ini_SectionParametres(), "Correction_date_naissance", 0, profil()) == 0 ||
      !champ(kGroupeBeneficiaire, 1, kChampQualiteDroits, zone, longueur).present)
    return longueur;
  const int annee = annee_courante();
  for (int32_t k = 1;; ++k) {
    const ChampLu qualite = champ(kGroupeBeneficiaire, k, kChampQualiteDroits, zone, longueur);
    // The first missing qualité ends the list, whereas a missing date below only skips its own
    // beneficiary.
    if (!qualite.present) break;
    const ChampLu date = champ(kGroupeBeneficiaire, k, kChampDateDroits, zone, longueur);
    if (!date.present) continue;
    const std::string cle = "Date_de_naissance_en_carte_" + std::to_string(k);
    if (date.texte.substr(0, 2) != "11") {
      // A null value deletes the key, so the date kept from an earlier card does not remain beside
      // a date that needed no correction.
      WritePrivateProfileString(section_beneficiaire(), cle.c_str(), nullptr, profil());
      continue;
    }
    // Kept before the patch below: `date.texte` looks into the zone and would show the corrected
    // century afterwards.
    WritePrivateProfileString(section_beneficiaire(), cle.c_str(),
                              std::string(date.texte.substr(0, 8)).c_str(), profil());
    if (date.texte.size() < 4 || date.texte[2] < '0' || date.texte[2] > '9' ||
        date.texte[3] < '0' || date.texte[3] > '9')
      continue;
    const int yy = (date.texte[2] - '0') * 10 + (date.texte[3] - '0');
    // With the clock in 2026, "1171" is first taken as 2071, which lies ahead, and so becomes
    // 1971.
    int an = 2000 + yy;
    if (an > annee) an = 1900 + yy;
    // In 2026, "1120" gives 2020, six years back: a child keeps it, anyone else moves to 1920.
    if (std::atoi(std::string(qualite.texte).c_str()) != kQualiteEnfant && annee - an <= 15)
      an -= 100;
    // "18" can be reached: in 2010, "98" gives 1998, only twelve years back, so an adult is moved
    // to 1898.
    const char* siecle = an >= 2000 && an <= 2099 ? "20" : (an >= 1800 && an <= 1899 ? "18" : "19");
    // The same length: the two century characters are written in place.
    std::memcpy(zone + date.decalage, siecle, 2);
  }
  return longueur;
}

int32_t Beneficiaire_ModifierDateNaissance(int64_t fenetre, ZoneGroupes& carte,
                                           ZoneGroupes& droits) {
  // Without a stored `Rang` the first beneficiary is taken.
  const auto n = static_cast<int32_t>(
      GetPrivateProfileInt(section_beneficiaire(), "Rang", 1, profil()));
  if (Beneficiaire_EstEnfant(n, droits.donnees, droits.utilise) != 0) return 0;
  const int32_t age = Beneficiaire_Age(n, droits.donnees, droits.utilise);
  // A century less turns these ages into 1 to 16, so the proposed date is never in the future.
  if (age < 101 || age > 116) return 0;
  const ChampLu date = champ(kGroupeBeneficiaire, n, kChampDateDroits, droits.donnees, droits.utilise);
  if (!date.present) return 1;
  const uint32_t b = DateCarte(date.texte);
  // The date is a number in AAAAMMJJ form, so adding 1000000 moves the year alone by a hundred:
  // 19180704 becomes 20180704.
  const uint32_t apres = b + 1000000;
  char t_avant[16], t_apres[16];
  std::snprintf(t_avant, sizeof t_avant, "%02u/%02u/%04u", b % 100, (b / 100) % 100, b / 10000);
  std::snprintf(t_apres, sizeof t_apres, "%02u/%02u/%04u", apres % 100, (apres / 100) % 100,
                apres / 10000);
  std::string question = std::string("Voulez-vous modifier la date : ") + t_avant + " en : " +
                         t_apres + " ?";
  question.resize(std::min<std::size_t>(question.size(), 79));
  if (BoiteMessage(fenetre, question.c_str(),
                   "Date de naissance bénéficiaire peut-être erronée"_w1252.c_str(),
                   kDrapeauxQuestion) != thelvane::coquille::kReponseOui)
    return 1;
  // JJ/MM/AA read back with the pivot at 1950, then "0000".
  const unsigned aa = (apres / 10000) % 100;
  const unsigned siecle = aa < 50 ? 2000 : 1900;
  char valeur[16];
  // 04/07/2018 is written as "201807040000", twelve characters, so a field of eight has to grow by
  // four.
  std::snprintf(valeur, sizeof valeur, "%04u%02u%02u0000", siecle + aa, (apres / 100) % 100,
                apres % 100);
  const uint64_t l = std::strlen(valeur);
  // Both fields change or neither: each zone must have room for the longer value.
  const ChampLu resume = champ(kGroupeIdentite, n, 5, carte.donnees, carte.utilise);
  // A missing field, or one already long enough, needs no room. Otherwise the growth plus four
  // more bytes must be free: going from eight to twelve characters takes eight free bytes.
  auto place = [l](const ZoneGroupes& z, const ChampLu& c) {
    return !c.present || c.texte.size() >= l || l - c.texte.size() + 4 <= z.capacite - z.utilise;
  };
  if (!place(droits, date) || !place(carte, resume)) return 0;
  // The replacement returns a signed change in length, which must be added to `utilise` for later
  // searches to see the whole zone.
  auto remplacer = [&](ZoneGroupes& z, int32_t g, int32_t champ_n) {
    const int64_t e = KOB_Replace_field(g, n, champ_n, z.donnees, z.capacite, z.utilise, valeur, l);
    z.utilise = static_cast<uint64_t>(static_cast<int64_t>(z.utilise) + e);
  };
  remplacer(droits, kGroupeBeneficiaire, kChampDateDroits);
  if (resume.present) remplacer(carte, kGroupeIdentite, 5);
  AfficherChampPanneau(fenetre, 29, t_apres);
  WritePrivateProfileString(section_beneficiaire(), "Date_de_naissance", t_apres, profil());
  char flux[1024];
  Chemin_FichierInterface("Patient.par", flux, sizeof flux);
  // The section name in Patient.par depends on the flow version, with or without accents; the
  // numbered section is built on the same name.
  const std::string section = VersionFluxPatient() != 0 ? "Beneficiaire" : section_beneficiaire();
  WritePrivateProfileString(section.c_str(), "Date_de_naissance", t_apres, flux);
  WritePrivateProfileString((section + "_" + std::to_string(n)).c_str(), "Date_de_naissance",
                            t_apres, flux);
  // Looked up only now, because replacing the date in this zone may have moved the rank.
  const ChampLu rang = champ(kGroupeIdentite, n, 6, carte.donnees, carte.utilise);
  if (rang.present) AfficherChampPanneau(fenetre, 30, std::string(rang.texte).c_str());
  return 1;
}

void ListeBeneficiaires_InstallerCorrection() {
  // The services in place are kept: only the correction is added to them.
  ServicesPont s = Pont_DefinirServices(ServicesPont{});
  // The returned length can be dropped, as the correction never changes it.
  s.corriger_date_naissance = [](uint8_t* zone, uint64_t longueur) {
    Beneficiaire_CorrigerDateNaissance(zone, longueur);
  };
  // Puts back the services taken out above with the new one added. Until this call the bridge
  // holds an empty set.
  Pont_DefinirServices(s);
}

void ListeBeneficiaires_Installer() {
  Commande_DefinirGestionnaire(52, [](int64_t fenetre, CodeCommande) {
    const char* titre = "Correction de la date de naissance";
    if (Garde_Patient(fenetre, titre) == 0) return;
    // 0 covers a child, an age out of range and a zone without room, and brings up the message. A
    // declined question gives 1 and stays silent.
    if (Beneficiaire_ModifierDateNaissance(fenetre, ZoneCartePatient, ZoneDroitsPatient) == 0)
      KOB_Err_Message(fenetre, "Impossible de modifier la date dans ce cas", titre, kDrapeauErreur);
  });
}
