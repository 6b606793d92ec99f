// The card-reading step of the demonstration: kobosx started on an installation of the test norm
// (its tables and the norm's business scripts), the simulated CPS card and a simulated patient
// card in one reader terminal of the reader-access manager's stand-in (the CPS card on coupler 1
// as resource "LECT1", the patient card on coupler 2 as resource "VIT0"), then the CPS card read
// (KOB_LireCartePS) and the patient card's rights read under the CPS card (KOB_LireDroitsOrbile),
// each output zone printed field by field. The entry points are the built kobosx's, bound by name
// as the application binds them. The CPS card is the signature tests' rig (banc_cps.h): its
// PKCS#11 module stand-in over a copy of the test token serves LECT1. The patient card carries the
// zones of a household of two beneficiaries (banc_orbile.h), in its own card simulator: a
// first-generation chip, read; then a second-generation card of the test authority, which the
// offline authentication refuses while the installation names no authority's anchors; then, kobosx
// restarted with korum.ini naming the test authority's anchors (tools/autorite_cartes) and the
// card layer's test mode on, the same card authenticated and read.
//
// Usage: kobosx-lecture-demo <root folder> <out folder> <fixtures folder>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "banc_cps.h"
#include "banc_orbile.h"
#include "chargement.h"
#include "essai_kob.h"
#include "installation_norme.h"
#include "kobosx_demo.h"

namespace {

namespace fs = std::filesystem;
using kob::norme::groupes;
using kob::norme::Octets;
using Groupes = decltype(groupes(Octets{}));

using LireCartePS_t = uint16_t (*)(const char*, const char*, const char*, uint8_t**, uint64_t*);
using LireDroitsOrbile_t = uint16_t (*)(const char*, const char*, const char*, const char*, uint8_t**, uint64_t*);

constexpr const char* LECTEUR_PS = kob::test::BancCPS::LECTEUR;
constexpr const char* LECTEUR_VITALE = "VIT0";
// The card management's 0xA009 (the offline authentication failed), as kobosx converts it.
constexpr uint16_t KOB_AUTHENTIFICATION_REFUSEE = 0xFF20;

// Field `numero` (from 1) of occurrence `occurrence` of a group, as text; empty when absent.
std::string champ(const Groupes& g, uint16_t groupe, int occurrence, std::size_t numero) {
  const auto it = g.find({groupe, occurrence});
  if (it == g.end() || numero == 0 || numero > it->second.size()) return "";
  const Octets& o = it->second[numero - 1];
  return std::string(o.begin(), o.end());
}

int occurrences(const Groupes& g, uint16_t groupe) {
  int n = 0;
  while (g.count({groupe, n + 1}) != 0) ++n;
  return n;
}

// A text of a card zone without the blanks and unfilled characters ('_') that end it.
std::string sans_blancs(std::string t) {
  while (!t.empty() && (t.back() == ' ' || t.back() == '_')) t.pop_back();
  return t;
}

// "AAAAMMJJ" as JJ/MM/AAAA.
std::string date_lisible(const std::string& d) {
  if (d.size() < 8) return d;
  return d.substr(6, 2) + "/" + d.substr(4, 2) + "/" + d.substr(0, 4);
}

// A card's date "AAMMJJ" as JJ/MM/AAAA, its century given or, when not, from the 40 pivot as the
// card management takes it; empty when the card leaves it unfilled ('?').
std::string date_carte(const std::string& six, const std::string& siecle = "") {
  if (six.size() != 6 || six.find_first_not_of("0123456789") != std::string::npos) return "";
  const int aa = std::stoi(six.substr(0, 2));
  const std::string annee = siecle.size() == 2 && siecle.find_first_not_of("0123456789") == std::string::npos
                                ? siecle + six.substr(0, 2)
                                : std::to_string(aa >= 40 ? 1900 + aa : 2000 + aa);
  return six.substr(4, 2) + "/" + six.substr(2, 2) + "/" + annee;
}

// A beneficiary zone of the card, 83 characters: 0-5 its header, 6 the exoneration code of the
// patient's share, 7-8 the century and 9-14 the birth date (AAMMJJ), 15 the birth rank, 16 the
// quality, 17-22 a date, 23-40 the exoneration's start, middle and end dates (AAMMJJ), 41-55 the
// name, 57-81 the first name; '?' where the card leaves a digit unfilled.
std::string beneficiaire(const std::string& nom, const std::string& prenom, const std::string& naissance,
                         char qualite, char exoneration, const std::string& periode) {
  const auto cadre = [](std::string t, std::size_t n) {
    t.resize(n, ' ');
    return t;
  };
  return "010101" + std::string(1, exoneration) + naissance + "1" + std::string(1, qualite) + "??????" + periode +
         cadre(nom, 15) + " " + cadre(prenom, 25) + " ";
}

// The household on the patient card: the insured person, exonerated of the patient's share from
// 2024 to 2030, and a child; the other zones are the test cards' (banc_orbile.h).
std::vector<carte::essai::ZoneModele> zones_du_foyer() {
  carte::essai::OptionsCarte o;
  o.beneficiaires = 2;
  std::vector<carte::essai::ZoneModele> zones = carte::essai::zones_carte(o);
  const std::string foyer[] = {
      beneficiaire("MARTIN", "PAUL", "19680314", '0', '4', "240101" "??????" "301231"),
      beneficiaire("MARTIN", "LEA", "20120902", '6', '?', std::string(18, '?')),
  };
  std::size_t i = 0;
  for (carte::essai::ZoneModele& z : zones)
    if (z.type == 2 && i < std::size(foyer)) z.texte = foyer[i++];
  return zones;
}

// The practitioner's identity and situations from the CPS card's zone, as the norm's reader
// function 20 lays them out: group 1 (category, identification type, number, key, civility, name,
// first name, card type), one group 2 per situation (number, practice mode, status, sector,
// structure identification type, structure number, its key, company name, billing identifier,
// its key, end-of-right date, reserved, nature, convention, kind, specialty, zone, three
// agreements, the signing of invoices and of batches). Codes are printed as the card gives them,
// "-" for a field the card leaves blank (spaces or zero bytes).
void afficher_cps(const Groupes& g) {
  const auto c = [&g](uint16_t groupe, int occurrence, std::size_t numero) {
    const std::string t = champ(g, groupe, occurrence, numero);
    return t.find_first_not_of(std::string(" \0", 2)) == std::string::npos ? std::string("-") : t;
  };
  std::printf("  practitioner: name \"%s\", first name \"%s\", civility %s, category %s, card type %s\n",
              c(1, 1, 6).c_str(), c(1, 1, 7).c_str(), c(1, 1, 5).c_str(), c(1, 1, 1).c_str(), c(1, 1, 8).c_str());
  std::printf("    national identifier %s, identification type %s, key %s\n", c(1, 1, 3).c_str(), c(1, 1, 2).c_str(),
              c(1, 1, 4).c_str());
  const int n = occurrences(g, 2);
  for (int s = 1; s <= n; ++s) {
    const std::string numero = champ(g, 2, s, 1);
    std::printf("  situation %d: practice mode %s, status %s, sector %s, specialty %s, convention %s, zone %s\n",
                numero.empty() ? 0 : static_cast<uint8_t>(numero[0]), c(2, s, 2).c_str(), c(2, s, 3).c_str(),
                c(2, s, 4).c_str(), c(2, s, 14).c_str(), c(2, s, 13).c_str(), c(2, s, 15).c_str());
    std::printf("    structure \"%s\", number %s (identification type %s, key %s)\n", c(2, s, 8).c_str(),
                c(2, s, 6).c_str(), c(2, s, 5).c_str(), c(2, s, 7).c_str());
    const std::string remplacant = champ(g, 2, s, 11);
    std::printf("    billing identifier %s, key %s%s%s\n", c(2, s, 9).c_str(), c(2, s, 10).c_str(),
                remplacant.empty() ? "" : ", replacing ", remplacant.empty() ? "" : (remplacant + c(2, s, 12)).c_str());
  }
}

// One beneficiary's zone as a read under the CPS card hands it over (83 characters, laid out as
// beneficiaire above says).
void afficher_beneficiaire(int rang, const std::string& b) {
  if (b.size() != 83) {
    std::printf("  beneficiary %d: a zone of %zu characters\n", rang, b.size());
    return;
  }
  std::printf("  beneficiary %d: %s %s, born %s (rank %c), quality %c\n", rang, sans_blancs(b.substr(41, 15)).c_str(),
              sans_blancs(b.substr(57, 25)).c_str(), date_carte(b.substr(9, 6), b.substr(7, 2)).c_str(), b[15],
              b[16]);
  const std::string debut = date_carte(b.substr(23, 6));
  std::string fin = date_carte(b.substr(35, 6));
  if (fin.empty()) fin = date_carte(b.substr(29, 6));
  if (b[6] == '?' || debut.empty())
    std::printf("    rights: no exoneration of the patient's share\n");
  else
    std::printf("    rights: exoneration of the patient's share (code %c) from %s%s%s\n", b[6], debut.c_str(),
                fin.empty() ? "" : " to ", fin.c_str());
}

// The patient card's zone as the norm's conversion script lays it out: group 101 (card type,
// serial number, nature, reading date, map version, ..., the insured person's NIR and its key),
// one group 104 per beneficiary (..., its zone as field 19).
void afficher_droits(const Groupes& g) {
  const std::string nature = champ(g, 101, 1, 3);
  std::printf("  card type %s, serial number %s, read %s on %s, map version %s\n", champ(g, 101, 1, 1).c_str(),
              champ(g, 101, 1, 2).c_str(), nature.empty() ? "under the CPS card" : "without protection",
              date_lisible(champ(g, 101, 1, 4)).c_str(), champ(g, 101, 1, 5).c_str());
  const int n = occurrences(g, 104);
  std::printf("  insured person's NIR %s key %s, %d beneficiaries\n", champ(g, 101, 1, 8).c_str(),
              champ(g, 101, 1, 9).c_str(), n);
  for (int b = 1; b <= n; ++b) afficher_beneficiaire(b, champ(g, 104, b, 19));
}

// The patient card of that model in the terminal's coupler 2, in its own card simulator.
bool inserer_patient(kob::test::BancCPS& cps, const fs::path& fichier, const std::string& modele) {
  thelvane::test::ecrire_fichier(fichier.string(), modele);
  if (cps.trelm().inserer_second(LECTEUR_VITALE, fichier.string())) return true;
  std::fprintf(stderr, "patient card: no card simulator for %s\n", fichier.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  kob::demo::Dossiers dossiers;
  if (!kob::demo::lire_dossiers(argc, argv, dossiers)) return 2;
  const fs::path korum = kob::norme::installer(dossiers.racine, dossiers.fixtures, dossiers.out);
  const fs::path cartes = dossiers.racine / "cartes";
  fs::create_directories(cartes);

  // The CPS card's rig; it makes the system root of the process its own. Its card simulators
  // are stopped by process id when it ends, on every path out of here.
  kob::test::Lie lie;
  kob::test::BancCPS cps;
  if (const auto monte = cps.monter(); !monte) {
    std::fprintf(stderr, "CPS card rig: %s\n", monte.message());
    return 1;
  }
  // One reader terminal (channel 1): the CPS card's resource on its coupler 1, the patient
  // card's on its coupler 2, as the manager's check of a read wants them.
  thelvane::test::ecrire_fichier(
      cps.trelm().racine() / "Library/Preferences/trelm.ini",
      "[TRELM]\r\nVersion=0401\r\n"
      "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\nCanal=1\r\nType=1\r\n"
      "[Ressource2]\r\nAlias=VIT0\r\nNom=VIT0\r\nLAD=0\r\nPAD=0\r\nCoupleur=2\r\nCanal=1\r\nType=1\r\n");
  if (!inserer_patient(cps, cartes / "patient_generation1.modele", carte::essai::modele_scot(zones_du_foyer())))
    return 1;

  kob::demo::Kobosx kob;
  if (!kob.ouvrir(dossiers.out)) return 1;
  const auto init = kob.lier<kob::demo::InitLIB2_t>("KOB_InitLIB2");
  const auto term = kob.lier<kob::demo::TermLIB_t>("KOB_TermLIB");
  const auto lire_cps = kob.lier<LireCartePS_t>("KOB_LireCartePS");
  const auto lire_droits = kob.lier<LireDroitsOrbile_t>("KOB_LireDroitsOrbile");
  if (const uint16_t s = init(korum.c_str()); s != 0) return kob::demo::echec("KOB_InitLIB2", s);
  std::printf("kobosx started from %s on the test norm; one reader terminal holds the CPS card as %s "
              "(coupler 1) and the patient card as %s (coupler 2)\n",
              kob.chemin.c_str(), LECTEUR_PS, LECTEUR_VITALE);

  uint8_t* zone = nullptr;
  uint64_t taille = 0;
  uint16_t s = lire_cps(LECTEUR_PS, LECTEUR_VITALE, kob::test::BancCPS::CODE, &zone, &taille);
  std::printf("\n== KOB_LireCartePS (%s beside %s): 0x%04X, zone of %llu bytes\n", LECTEUR_PS, LECTEUR_VITALE, s,
              static_cast<unsigned long long>(taille));
  if (s != 0 || zone == nullptr) return kob::demo::echec("KOB_LireCartePS", s);
  afficher_cps(groupes(kob.prendre(zone, taille)));

  // The household's first-generation card, read on the day under the CPS card.
  char aujourdhui[9] = {};
  const std::time_t maintenant = std::time(nullptr);
  std::tm jour{};
  ::localtime_r(&maintenant, &jour);
  std::strftime(aujourdhui, sizeof aujourdhui, "%Y%m%d", &jour);
  zone = nullptr;
  taille = 0;
  s = lire_droits(LECTEUR_PS, LECTEUR_VITALE, kob::test::BancCPS::CODE, aujourdhui, &zone, &taille);
  std::printf("\n== KOB_LireDroitsOrbile (first-generation card in %s, under the CPS card in %s): 0x%04X, "
              "zone of %llu bytes\n",
              LECTEUR_VITALE, LECTEUR_PS, s, static_cast<unsigned long long>(taille));
  if (s != 0 || zone == nullptr) return kob::demo::echec("KOB_LireDroitsOrbile", s);
  afficher_droits(groupes(kob.prendre(zone, taille)));

  // The same household on a second-generation card of the test authority (tools/autorite_cartes)
  // put in its place: the read performs the card's offline authentication, for which no anchor of
  // this installation vouches. Any other answer is a change the demonstration must not hide.
  const std::string authentifiee =
      thelvane::test::lire_fichier((dossiers.fixtures / "cartes_authentifiees/sha256_essai.modele").string());
  if (!inserer_patient(cps, cartes / "patient_generation2.modele",
                       carte::essai::modele_orbile(zones_du_foyer(), authentifiee)))
    return 1;
  zone = nullptr;
  taille = 0;
  s = lire_droits(LECTEUR_PS, LECTEUR_VITALE, kob::test::BancCPS::CODE, aujourdhui, &zone, &taille);
  std::printf("\n== KOB_LireDroitsOrbile (second-generation card of the test authority in %s): 0x%04X, "
              "zone of %llu bytes\n",
              LECTEUR_VITALE, s, static_cast<unsigned long long>(taille));
  if (s != KOB_AUTHENTIFICATION_REFUSEE || zone != nullptr) {
    std::fprintf(stderr,
                 "KOB_LireDroitsOrbile: status 0x%04X where the offline authentication's refusal 0x%04X "
                 "was expected\n",
                 s, KOB_AUTHENTIFICATION_REFUSEE);
    return 1;
  }
  std::printf("  refused by the card's offline authentication: korum.ini names no authority's anchors\n");

  // kobosx restarted with its korum.ini naming the test authority's anchors and the card layer's
  // test mode on (section [mgc]): the same card is authenticated, then read.
  term();
  {
    std::string texte = thelvane::test::lire_fichier(korum.string());
    const std::string section = "[mgc]\r\n";
    const std::size_t p = texte.find(section);
    const std::string cles = "FichierAncres=" + (dossiers.fixtures / "cartes_authentifiees/ancres.txt").string() +
                             "\r\nModeEssaiAuthentification=1\r\n";
    if (p == std::string::npos)
      texte += section + cles;
    else
      texte.insert(p + section.size(), cles);
    thelvane::test::ecrire_fichier(korum.string(), texte);
  }
  if (const uint16_t r = init(korum.c_str()); r != 0) return kob::demo::echec("KOB_InitLIB2", r);
  zone = nullptr;
  taille = 0;
  s = lire_droits(LECTEUR_PS, LECTEUR_VITALE, kob::test::BancCPS::CODE, aujourdhui, &zone, &taille);
  std::printf("\n== KOB_LireDroitsOrbile (the same card, korum.ini [mgc] naming the test authority's anchors, "
              "test mode on): 0x%04X, zone of %llu bytes\n",
              s, static_cast<unsigned long long>(taille));
  if (s != 0 || zone == nullptr) return kob::demo::echec("KOB_LireDroitsOrbile", s);
  afficher_droits(groupes(kob.prendre(zone, taille)));

  term();
  thelvane::plateforme::fermer_bibliotheque(kob.bibliotheque);
  cps.demonter();
  return 0;
}
