// Invoices secured end to end as the application secures them in securing mode 3 (both cards
// sign), beside OpenSSL's own operations on the same bytes, in the same run:
// - measure: one workstation invoice of 10 acts after another through the application's
//   card-system calls (the bridge's Appel_KOB_* over the built kobosx, loaded by the application's
//   framework loader from an installation of the test norm), the steps of the application's
//   formatting: formatted (KOB_FormaterFactures, securing mode 3), ciphered for the insurer's two
//   recipients (KOB_ChiffrerFacture: the recipients' certificates checked against the cipher
//   authority and its revocation list, a CMS EnvelopedData), signed with the patient card in its
//   reader (KOB_SignerFactureOrbile: the card's rights read, its holder's registration number
//   compared with the invoice's beneficiary's, the SHA-256 of the part with its certification
//   zone masked, the chip's cryptogram of that digest in a type-D record, the card's serial
//   number in the certification zone), then with the professional's CPS card
//   (KOB_SignerFactureCPS: the card read, its situation's billing number compared with the
//   invoice's, its certificate checked against the CPS authority's root, a CMS SignedData made by
//   the card through its PKCS#11 module over SoftHSM2 and verified), then its files written
//   (EcrireFSE: the part scrambled, synced and renamed, its index with the digests, the part read
//   back, the counter); the same invoice without the card signatures beside it;
// - baseline: OpenSSL's raw operations on the same bytes, made directly with libcrypto: the CMS
//   EnvelopedData of the formatted part to the same two recipients' certificates (AES-256-CBC);
//   for the patient card, the SHA-256 of the ciphered part and a triple-DES cryptogram of that
//   digest with a key in memory (the chip computes its cryptogram itself: the simulated chip folds
//   the digest, a real one ciphers it with a key it keeps; a symmetric cipher of the digest
//   stands for it); for the CPS card, a CMS SignedData of the part the patient card signed with an
//   RSA-2048 key and certificate in memory (the card's key never leaves its token: a key of the
//   same kind signs in its place).
// Each measure also gives its wall time per invoice step by step. Aim: 3 times OpenSSL or less.
// Beside it, per secured invoice, what the reader layer asked of each card (its own counts, read
// through kobosx's L_CompteursCarte: connections, the card taken for a run of exchanges; APDUs,
// the card's commands; the other reader messages, state and power) and the fsyncs of the
// invoice (fsync and fdatasync interposed in this program), each beside the least the card work
// needs: the CPS card's data read once while the same card stays in its reader, so one connection
// an invoice, its state checked by one message and no command (the signature and its certificate
// go through the card's PKCS#11 module); the patient card's data read once as well, its
// cryptogram made in one connection, the chip's commands of that cryptogram alone; every file
// the invoice writes synced once and its folder twice (before the index names the parts, and
// once the index and the counter are in place, before the invoice is reported written: a power
// cut must take back neither name).
// When a card's signature refuses the invoice, the signed measure is skipped with the status.
//
//   build/release/out/bench/securisation_facture_bench
//
// The rig is the main road's workstation with both cards at the reader: one reader terminal of
// the reader-access manager's stand-in (under a system root of the bench's own) holding the
// simulated CPS card (tools/cardsim), a test card whose first practice situation carries the
// invoice's billing number, on coupler 1 (LECT1), and the simulated household's patient card on
// coupler 2 (VIT0), a test card on a chip of the SCOT mask (14), whose first beneficiary the
// invoice is for; the PKCS#11 module stand-in over a copy of the build's CPS token, its reader
// named in its configuration file (`lecteur = LECT1 | <file>`) with a keypad on which the
// holder's code is typed; test invoices, which test cards sign: no PC/SC daemon.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "compteurs.h"
#include "configuration_api.h"
#include "dossier_application.h"
#include "espace_facture.h"
#include "fichiers_facture.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "zone_groupes.h"

// ---- The invoice's fsyncs, counted on their way to the C library ------------------------------

namespace {
struct Synchronisations {
  long appels = 0;
  double attente_ms = 0;  // wall time spent inside the syncs, over the whole run
  std::set<std::pair<dev_t, ino_t>> objets;   // the distinct files and folders synced
  std::set<std::pair<dev_t, ino_t>> dossiers;  // the distinct folders among them
};
Synchronisations& synchronisations() {
  static Synchronisations s;
  return s;
}
void compter_synchronisation(int fd) {
  struct stat st {};
  ++synchronisations().appels;
  if (::fstat(fd, &st) != 0) return;
  synchronisations().objets.insert({st.st_dev, st.st_ino});
  if (S_ISDIR(st.st_mode)) synchronisations().dossiers.insert({st.st_dev, st.st_ino});
}
}  // namespace

namespace {
int synchroniser_compte(int (*reelle)(int), int fd) {
  compter_synchronisation(fd);
  const auto debut = std::chrono::steady_clock::now();
  const int r = reelle(fd);
  synchronisations().attente_ms +=
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
  return r;
}
}  // namespace

extern "C" int fsync(int fd) {
  static const auto reelle = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  return synchroniser_compte(reelle, fd);
}
extern "C" int fdatasync(int fd) {
  static const auto reelle = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
  return synchroniser_compte(reelle, fd);
}

namespace {

namespace fs = std::filesystem;
using Octets = std::vector<uint8_t>;

// What the reader layer asked of one card (kobosx's counts), and its difference over an invoice.
struct Echanges {
  uint64_t connexions = 0, apdus = 0, messages = 0, terminal = 0;
  Echanges operator-(const Echanges& o) const {
    return {connexions - o.connexions, apdus - o.apdus, messages - o.messages, terminal - o.terminal};
  }
};
Echanges echanges(const char* ressource, uint16_t coupleur) {
  using Lire = uint16_t (*)(const char*, uint16_t, uint64_t*, uint64_t*, uint64_t*, uint64_t*);
  static const auto lire = reinterpret_cast<Lire>(Fonction_KOB("L_CompteursCarte"));
  Echanges e;
  if (lire != nullptr) lire(ressource, coupleur, &e.connexions, &e.apdus, &e.messages, &e.terminal);
  return e;
}

// Per secured invoice, the smallest and largest count seen and their sum.
struct Releve {
  uint64_t min = UINT64_MAX, max = 0, somme = 0;
  void ajouter(uint64_t v) {
    min = std::min(min, v);
    max = std::max(max, v);
    somme += v;
  }
};
// The counts of the secured invoices measured, card by card, with the least each needs.
struct Comptes {
  long factures = 0;
  Releve cps[3], patient[3], terminal, fsync, objets;
};
Comptes comptes_factures;

constexpr int kActes = 10;
// The CPS card's reader resource and the patient card's, in the same terminal.
constexpr const char* kLecteur = "LECT1";
constexpr const char* kLecteurPatient = "VIT0";
// The billing number of the card's situation 1, the invoice's practitioner's.
constexpr const char* kNumeroPS = "75112345";
// The patient card's holder's registration number, as the card gives it.
constexpr const char* kImmatriculation = "1234578123456";
// The least commands of the patient card's cryptogram on its SCOT chip: the certification's data
// sent, then its result read.
constexpr const char* kMoindresApdusPatient = "2";

std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void ecrire(const std::string& chemin, const std::string& texte) {
  fs::create_directories(fs::path(chemin).parent_path());
  std::ofstream(chemin, std::ios::binary | std::ios::trunc) << texte;
}

void coder_longueur(uint64_t n, Octets& o) {
  if (n < 0x80) {
    o.push_back(static_cast<uint8_t>(n));
    return;
  }
  Octets b;
  for (uint64_t v = n; v != 0; v >>= 8) b.insert(b.begin(), static_cast<uint8_t>(v));
  o.push_back(static_cast<uint8_t>(0x80 + b.size()));
  o.insert(o.end(), b.begin(), b.end());
}
void groupe(Octets& zone, uint16_t id, const std::vector<std::string>& champs) {
  Octets contenu;
  for (const std::string& c : champs) {
    coder_longueur(c.size(), contenu);
    contenu.insert(contenu.end(), c.begin(), c.end());
  }
  zone.push_back(static_cast<uint8_t>(id >> 8));
  zone.push_back(static_cast<uint8_t>(id));
  coder_longueur(contenu.size(), zone);
  zone.insert(zone.end(), contenu.begin(), contenu.end());
}
std::string champ(const uint8_t* z, uint64_t n, int32_t g, int32_t f) {
  const uint8_t* d = nullptr;
  uint64_t t = 0;
  if (KOB_Find_field(g, 1, f, z, n, &d, &t) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), t);
}

// A zone handed out by a card-system call, given back when it goes.
struct ZoneKOB {
  uint8_t* donnees = nullptr;
  uint64_t taille = 0;
  ZoneKOB() = default;
  ZoneKOB(const ZoneKOB&) = delete;
  ZoneKOB& operator=(const ZoneKOB&) = delete;
  ~ZoneKOB() { liberer(); }
  void liberer() {
    if (donnees != nullptr) Appel_KOB_LibererZoneMem(donnees);
    donnees = nullptr;
    taille = 0;
  }
  void prendre(ZoneKOB& autre) {
    liberer();
    donnees = autre.donnees;
    taille = autre.taille;
    autre.donnees = nullptr;
    autre.taille = 0;
  }
};

// The workstation's invoice numbered `numero` as the card system is given it, with the groups
// the application writes for the main road's patient and practitioner: its identification, the
// practitioner (the CPS card's billing number and key), the beneficiary (the patient card's
// holder, MARTIN PAUL: his registration number, where the patient card's signature compares it
// with the card's, its key, birth date, rank and quality, coverage and service codes), the
// practice, his own number, the attending doctor, the prescriber, his fund (scheme 01, fund 345,
// centre 1234), third-party payment, supporting document, forcing, illness; then kActes
// consultations, each with its exoneration, its rule forcing and its base, and the totals.
// The invoice number as the counter gives it: nine digits.
std::string numero_facture(int numero) {
  char texte[16];
  std::snprintf(texte, sizeof texte, "%09d", numero);
  return texte;
}

Octets facture(int numero) {
  Octets z;
  groupe(z, 1110, {numero_facture(numero), "1", "202612140000", "\x01", "", ""});
  groupe(z, 1120, {kNumeroPS, "2", "JEAN DUPONT", "AB", "1", "01", "24", "0", "B", "D", "0", "S", "1000123456", "0",
                   "PR", "N", "ER"});
  groupe(z, 1130, {"", kImmatriculation, "81", "196803140000", "1", "0", "0", "0100", ""});
  groupe(z, 1140, {"1", "751123452", "CABINET DU CENTRE"});
  groupe(z, 1160, {"1500675123000", "29"});
  groupe(z, 1180, {"T", "O", "", "", "", "", "O"});
  groupe(z, 1211, {kNumeroPS, "6", "202612100000", "", "", "", ""});
  groupe(z, 1310, {"01", "345", "1234", "345", "000"});
  groupe(z, 1410, {"2", ""});
  groupe(z, 1420, {"4", "", ""});
  groupe(z, 1440, {"", "", ""});
  groupe(z, 1511, {"", "N"});
  for (int i = 1; i <= kActes; ++i) {
    const std::string n = std::to_string(i);
    groupe(z, 1610, {n, "202612140000", "0", "C", "", "2500", "", "100", "1", "1", "2500", "2500", "70", "1750", "",
                     "0"});
    groupe(z, 1820, {n, "0"});
    groupe(z, 2000, {n, "C"});
    groupe(z, 2020, {n, "2500"});
  }
  groupe(z, 1910, {std::to_string(kActes), std::to_string(2500 * kActes), std::to_string(1750 * kActes),
                   std::to_string(750 * kActes), "", ""});
  return z;
}

// The steps of an invoice, in their order.
enum Etape { kFormatage, kChiffrement, kSignaturePatient, kSignatureCPS, kFichiers, kEtapes };

struct Poste {
  std::string dossier, erreur;
  pid_t carte = -1, carte_patient = -1, terminal = -1;
  // The first signed invoice's part formatted, ciphered, and signed by the patient card.
  std::string formatee, chiffree, signee_patient;
  int numero = 0;
  std::string erreur_signature;  // why a card's signature refuses the invoice, if one does
  bool compter = false;          // the secured invoices' counts are kept (the measure's, not the rig's)
  // Wall time spent in each step since the last reset (milliseconds).
  double etapes[kEtapes] = {};

  bool echec(const std::string& e) {
    erreur = e;
    return false;
  }

  bool monter() {
    // The installation lies under TMPDIR when it is set: the files step and the least writes
    // are measured on the file system the caller picks (the practice's, not the build's).
    const char* temporaire = std::getenv("TMPDIR");
    std::string modele = std::string(temporaire != nullptr && *temporaire != '\0' ? temporaire : "/tmp") +
                         "/securisation_facture.XXXXXX";
    if (::mkdtemp(modele.data()) == nullptr) return echec("mkdtemp");
    dossier = modele;
    const std::string api = dossier + "/api", conf = dossier + "/conf", tables = api + "/Tables",
                      racine = dossier + "/racine", fixtures = KOB_BENCH_FIXTURES, sortie = THELVANE_OUT;
    for (const std::string& d : {tables, conf, dossier + "/travail", dossier + "/mgc", dossier + "/FSE",
                                 racine + "/Library/Frameworks", racine + "/Library/Application Support/trelm",
                                 racine + "/System/Library/Frameworks", racine + "/usr/local/lib", api + "/lib"})
      fs::create_directories(d);
    // kobosx and its siblings as the application's installation holds them.
    for (const char* nom : {"kobosx", "kobcommonosx", "sessionosx", "kobjsosx", "kobscriptosx"})
      fs::create_directory_symlink(sortie + "/lib/" + nom + ".framework", api + "/lib/" + nom + ".framework");
    // The norm's tables and scripts, and the cipher authority's public set beside them.
    for (const auto& [source, nom] : {std::pair{"/norme/tablebin.kob", "tablebin.kob"},
                                      {"/norme/tablebin.smc", "tablebin.smc"},
                                      {"/norme/ssp/tablebin.ssp", "tablebin.ssp"},
                                      {"/scripts/installation/scripts.sms", "scripts.sms"},
                                      {"/scripts/metier/scripts.kob", "scripts.kob"}})
      ecrire(tables + "/" + nom, lire(fixtures + source));
    for (const auto& e : fs::directory_iterator(fixtures + "/autorite_chiffrement"))
      if (e.is_regular_file() && e.path().extension() != ".key")
        fs::copy_file(e.path(), tables + "/" + e.path().filename().string(), fs::copy_options::overwrite_existing);
    ecrire(conf + "/korum.ini", "[commun]\r\nRepertoireTable=" + tables + "\r\nRepertoireTravail=" + dossier +
                                    "/travail\r\nFichierCleSignature=" + fixtures +
                                    "/cles/essai.pub" + "\r\n[kob]\r\nRacinesAutoriteCPS=" + fixtures +
                                    "/jeton_cps/autorite/ac.pem\r\nrepertoiretable=" + tables +
                                    "\r\n[mgc]\r\nRepertoireConfigTrace=" + dossier + "/mgc\r\n");
    // The system root: the reader-access manager's stand-in with the terminal LECT1, the PC/SC
    // framework, the PKCS#11 module stand-in over a copy of the token, its reader by file.
    for (const char* nom : {"trelmclosx", "trelminosx"})
      fs::create_directory_symlink(sortie + "/trelm/" + nom + ".framework",
                                   racine + "/Library/Frameworks/" + nom + ".framework");
    // One reader terminal, one channel: the CPS card's resource on coupler 1, the patient card's
    // on coupler 2, as the reader-access manager's check of a read under the CPS card wants them.
    ecrire(racine + "/Library/Preferences/trelm.ini",
           "[TRELM]\r\nVersion=0401\r\n"
           "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\nCanal=1\r\nType=1\r\n"
           "[Ressource2]\r\nAlias=VIT0\r\nNom=VIT0\r\nLAD=0\r\nPAD=0\r\nCoupleur=2\r\nCanal=1\r\nType=1\r\n");
    fs::create_directory_symlink(sortie + "/pcsc/PCSC.framework", racine + "/System/Library/Frameworks/PCSC.framework");
    const std::string jeton = dossier + "/jeton";
    fs::create_directories(jeton);
    fs::copy(fixtures + "/jeton_cps/jetons", jeton + "/jetons", fs::copy_options::recursive);
    ecrire(jeton + "/softhsm2.conf",
           "directories.tokendir = " + jeton + "/jetons\nobjectstore.backend = file\nlog.level = ERROR\n");
    fs::copy_file(sortie + "/p11proxy/libcps3_pkcs11_osx.dylib", racine + "/usr/local/lib/libcps3_pkcs11_osx.dylib");
    ecrire(racine + "/cps.present", "");
    // The workstation's reader has a keypad: the holder types the card's code (the token's, 1234)
    // on it.
    ecrire(racine + "/usr/local/lib/p11proxy.conf", "softhsm_conf = " + jeton + "/softhsm2.conf\nlecteur = " +
                                                        kLecteur + " | " + racine +
                                                        "/cps.present\ncode_lecteur = 1234\n");
    ::setenv("THELVANE_ROOT", racine.c_str(), 1);
    const std::string trelm = racine + "/Library/Application Support/trelm/";
    if (!inserer_carte(trelm + "LECT1.carte")) return echec("CPS card simulator");
    if (!inserer_carte_patient(trelm + "VIT0.carte")) return echec("patient card simulator");
    // The reader terminal itself answers its configuration and state, as a practice's does: the
    // fleet tracking then keeps its record instead of asking again at every invoice.
    if (!lancer_terminal(trelm + "LECT1.terminal")) return echec("reader terminal simulator");

    // The application: its folder and profile, the framework loaded by its loader, the invoice
    // files' workspace image installed as at start-up.
    Chemin_DefinirDossierApplicationPourTests((dossier + "/").c_str());
    WritePrivateProfileString("R\xE9pertoires", "FSE", (dossier + "/FSE").c_str(), Chemin_ProfilPrincipal());
    WritePrivateProfileString("FSE", "Type", "S", Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    std::snprintf(Configuration_Api(), kTailleCheminApi, "%s", api.c_str());
    std::snprintf(Configuration_ApiConf(), kTailleCheminApi, "%s", conf.c_str());
    if (Charger_KOB() != 1) return echec("kobosx does not load");
    ServicesFichiersFacture fichiers = FichiersFacture_DefinirServices(ServicesFichiersFacture{});
    fichiers.FichierInf_Ecrire = FichierInf_Ecrire;
    FichiersFacture_DefinirServices(fichiers);

    // One invoice through the road without the card signatures; then one signed by both cards,
    // its forms kept for the baseline.
    std::string e;
    if (!securiser(&e, false)) return echec(e);
    if (!securiser(&e, true)) {
      erreur_signature = e;
    } else if (signee_patient.size() != chiffree.size() + 128 || signee_patient[chiffree.size()] != 'D') {
      // The patient card's signature adds its type-D record after the ciphered part's records.
      erreur_signature = "KOB_SignerFactureOrbile: no type-D record";
      signee_patient.clear();
    }
    return true;
  }

  // A simulator (`programme` named `nom`, its option `option` given `fichier`) listening on `prise`
  // with its journal beside the rig; false when it does not come.
  bool lancer(const char* programme, const char* nom, const std::string& prise, const char* option,
              const std::string& fichier, const std::string& journal, pid_t* pid) {
    const pid_t parent = ::getpid();
    *pid = ::fork();
    if (*pid < 0) return false;
    if (*pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      ::execl(programme, nom, "--ecoute", prise.c_str(), option, fichier.c_str(), "--journal", journal.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(prise)) return true;
      ::usleep(10000);
    }
    return false;
  }

  // A card simulator listening on `prise` with the model `texte`.
  bool lancer_carte(const std::string& prise, const std::string& nom, const std::string& texte, pid_t* pid) {
    const std::string modele = dossier + "/" + nom + ".modele";
    ecrire(modele, texte);
    return lancer(CARDSIM, "cardsim", prise, "--modele", modele, dossier + "/" + nom + ".journal", pid);
  }

  // The portable-terminal simulator listening on `prise`, answering the terminal's configuration
  // (function 13) and state (function 43) as the rig's terminals do.
  bool lancer_terminal(const std::string& prise) {
    return lancer(TERMINALSIM, "terminalsim", prise, "--scenario",
                  std::string(TERMINAUX_SIMULES) + "/configuration.txt", dossier + "/terminal.journal", &terminal);
  }

  // The household's patient card (MARTIN PAUL, MARTIN LEA; a test card) on a chip whose mask
  // version is the SCOT chip's (14): a first-generation card signs with its certificate's result,
  // which only the SCOT and IGEA chips give.
  bool inserer_carte_patient(const std::string& prise) {
    std::string texte = lire(std::string(CARTES_ROUTE) + "/scot_foyer.modele");
    const std::string avant = "TYPE_PUCE 00 00 19 00 00 00 0A 00";
    const std::size_t p = texte.find(avant);
    if (p == std::string::npos) return false;
    texte.replace(p, avant.size(), "TYPE_PUCE 00 00 19 00 00 00 0E 00");
    return lancer_carte(prise, "patient", texte, &carte_patient);
  }

  bool inserer_carte(const std::string& prise) {
    // The card management takes a CPS card whose second type byte is 00.
    std::string texte = lire(std::string(CARTES_SIMULEES) + "/cps.modele");
    const std::size_t type = texte.find("E6 28 80 02 00 01");
    if (type == std::string::npos) return false;
    texte.replace(type, 17, "E6 28 80 02 00 00");
    // Its first practice situation carries the invoice's billing number with its key
    // (identification type 1, then 75112345 and 2), as a practice's card holds it: the card that
    // signs is the invoice's practitioner's. The number grows by two bytes, which the situation's
    // length takes and its file's padding gives back.
    const std::string avant = "E8 3D 84 01 01 80 02 01 02 81 05 FF FF 12 34 5F";
    const std::size_t situation = texte.find(avant);
    if (situation == std::string::npos) return false;
    const std::size_t fin = texte.find('\n', situation);
    if (fin == std::string::npos || texte.compare(fin - 6, 6, " 00 00") != 0) return false;
    texte.erase(fin - 6, 6);
    texte.replace(situation, avant.size(), "E8 3F 84 01 01 80 02 01 02 81 07 FF FF 17 51 12 34 52");
    return lancer_carte(prise, "cps", texte, &carte);
  }

  ~Poste() {
    Terminer_KOB();
    for (const pid_t pid : {carte, carte_patient, terminal})
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        int statut = 0;
        ::waitpid(pid, &statut, 0);
      }
    std::error_code e;
    if (!dossier.empty()) fs::remove_all(dossier, e);
  }

  // The next invoice formatted, ciphered, signed with the patient card then the CPS card when
  // `signer`, and written; false with the step and its status otherwise.
  bool securiser(std::string* e, bool signer) {
    const Octets entree = facture(++numero);
    // The invoice's definition writes the counter's check copy of the number it is about to use
    // before the invoice is formatted; the written invoice's counter is checked against it.
    Compteur_FSE_EcrireControle(numero_facture(numero).c_str());
    const Echanges cps_avant = echanges(kLecteur, 1), patient_avant = echanges(kLecteurPatient, 2);
    synchronisations().appels = 0;
    synchronisations().objets.clear();
    synchronisations().dossiers.clear();
    ZoneKOB sortie, suivante;
    using horloge = std::chrono::steady_clock;
    auto t = horloge::now();
    const auto etape = [&](int n) {
      const auto maintenant = horloge::now();
      etapes[n] += std::chrono::duration<double, std::milli>(maintenant - t).count();
      t = maintenant;
    };
    // A test invoice: the simulated cards are test cards, which sign test invoices only. Securing
    // mode 3: the patient card signs, then the CPS card.
    uint16_t r = Appel_KOB_FormaterFactures('1', '3', 'T', entree.data(), entree.size(), &sortie.donnees,
                                            &sortie.taille);
    char m[64];
    if (r != 0) {
      std::snprintf(m, sizeof m, "KOB_FormaterFactures 0x%04X", r);
      return *e = m, false;
    }
    etape(kFormatage);
    const bool garder = signer && signee_patient.empty();
    if (garder) formatee = champ(sortie.donnees, sortie.taille, 150, 2);
    r = Appel_KOB_ChiffrerFacture(sortie.donnees, sortie.taille, &suivante.donnees, &suivante.taille);
    if (r != 0 && (r < 0xFE01 || r > 0xFEFF)) {
      std::snprintf(m, sizeof m, "KOB_ChiffrerFacture 0x%04X", r);
      return *e = m, false;
    }
    etape(kChiffrement);
    sortie.prendre(suivante);
    if (garder) chiffree = champ(sortie.donnees, sortie.taille, 150, 2);
    if (signer) {
      // The patient card in its own reader resource, as the application names it.
      r = Appel_KOB_SignerFactureOrbile(kLecteurPatient, sortie.donnees, sortie.taille, &suivante.donnees,
                                        &suivante.taille);
      if (r != 0) {
        std::snprintf(m, sizeof m, "KOB_SignerFactureOrbile 0x%04X", r);
        return *e = m, false;
      }
      sortie.prendre(suivante);
      etape(kSignaturePatient);
      if (garder) signee_patient = champ(sortie.donnees, sortie.taille, 150, 2);
      // The CPS card's situation 1, by its logical number, with the patient card's reader beside
      // it; no holder code: it is typed on the reader.
      r = Appel_KOB_SignerFactureCPS(kLecteur, kLecteurPatient, "", 1, sortie.donnees, sortie.taille,
                                     &suivante.donnees, &suivante.taille);
      if (r != 0) {
        std::snprintf(m, sizeof m, "KOB_SignerFactureCPS 0x%04X", r);
        return *e = m, false;
      }
      sortie.prendre(suivante);
      etape(kSignatureCPS);
    }
    if (EcrireFSE(0, entree.data(), entree.size(), sortie.donnees, sortie.taille) != 1) return *e = "EcrireFSE", false;
    etape(kFichiers);
    if (signer && compter) {
      const Echanges c = echanges(kLecteur, 1) - cps_avant, p = echanges(kLecteurPatient, 2) - patient_avant;
      Comptes& t = comptes_factures;
      ++t.factures;
      t.cps[0].ajouter(c.connexions), t.cps[1].ajouter(c.apdus), t.cps[2].ajouter(c.messages);
      t.patient[0].ajouter(p.connexions), t.patient[1].ajouter(p.apdus), t.patient[2].ajouter(p.messages);
      t.terminal.ajouter(c.terminal + p.terminal);
      t.fsync.ajouter(static_cast<uint64_t>(synchronisations().appels));
      t.objets.ajouter(synchronisations().objets.size() + synchronisations().dossiers.size());
    }
    return true;
  }
};

// Made at its first use and ended by main(): the framework's own statics are gone by the time
// the program's are destroyed, so it is never terminated from a static destructor.
Poste* poste_en_place = nullptr;
Poste& poste() {
  if (poste_en_place == nullptr) {
    poste_en_place = new Poste;
    if (!poste_en_place->monter() && poste_en_place->erreur.empty()) poste_en_place->erreur = "rig";
  }
  return *poste_en_place;
}

void mesurer(benchmark::State& state, bool signer) {
  Poste& p = poste();
  if (!p.erreur.empty() || (signer && !p.erreur_signature.empty())) {
    state.SkipWithError((p.erreur.empty() ? p.erreur_signature : p.erreur).c_str());
    return;
  }
  std::string e;
  for (double& d : p.etapes) d = 0;
  const double attente_avant = synchronisations().attente_ms;
  p.compter = signer;
  for (auto _ : state) {
    if (!p.securiser(&e, signer)) {
      p.compter = false;
      state.SkipWithError(e.c_str());
      return;
    }
  }
  p.compter = false;
  state.SetItemsProcessed(state.iterations());
  // Where an invoice's time goes, step by step (wall time, milliseconds an invoice).
  const char* noms[kEtapes] = {"formatage_ms", "chiffrement_ms", "signature_orbile_ms", "signature_cps_ms",
                               "fichiers_ms"};
  for (int n = 0; n < kEtapes; ++n)
    if (signer || (n != kSignaturePatient && n != kSignatureCPS))
      state.counters[noms[n]] = p.etapes[n] / static_cast<double>(state.iterations());
  // Of the files step, the time the invoice waited on its syncs.
  state.counters["fsync_ms"] =
      (synchronisations().attente_ms - attente_avant) / static_cast<double>(state.iterations());
}
// The cipher step alone: one invoice formatted, then ciphered again and again (the certificate
// checks, the selection, the envelopes, the blanking and the updates, the seed file rewritten).
void BM_Chiffrement(benchmark::State& state) {
  Poste& p = poste();
  if (!p.erreur.empty()) {
    state.SkipWithError(p.erreur.c_str());
    return;
  }
  const Octets entree = facture(++p.numero);
  ZoneKOB formatee;
  if (Appel_KOB_FormaterFactures('1', '3', 'T', entree.data(), entree.size(), &formatee.donnees,
                                 &formatee.taille) != 0) {
    state.SkipWithError("KOB_FormaterFactures");
    return;
  }
  if (p.formatee.empty()) p.formatee = champ(formatee.donnees, formatee.taille, 150, 2);
  for (auto _ : state) {
    ZoneKOB chiffree;
    const uint16_t r = Appel_KOB_ChiffrerFacture(formatee.donnees, formatee.taille, &chiffree.donnees, &chiffree.taille);
    if (r != 0 && (r < 0xFE01 || r > 0xFEFF)) {
      state.SkipWithError("KOB_ChiffrerFacture");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FactureSecurisee(benchmark::State& state) { mesurer(state, true); }
void BM_FactureSansSignatures(benchmark::State& state) { mesurer(state, false); }

// OpenSSL's raw operations on the same bytes.
struct Base {
  STACK_OF(X509)* destinataires = sk_X509_new_null();
  EVP_PKEY* cle = nullptr;
  X509* certificat = nullptr;
  // The key that stands for the patient card's: triple DES, in memory.
  unsigned char cle_carte[24] = {};
  Base() {
    for (std::size_t i = 0; i < sizeof cle_carte; ++i) cle_carte[i] = static_cast<unsigned char>(0x11 * (i % 15 + 1));
    const std::string autorite = std::string(KOB_BENCH_FIXTURES) + "/autorite_chiffrement/";
    for (const char* nom : {"amo-essai.pem", "amc-essai.pem"}) {
      FILE* f = std::fopen((autorite + nom).c_str(), "r");
      if (f == nullptr) continue;
      if (X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr)) sk_X509_push(destinataires, x);
      std::fclose(f);
    }
    cle = EVP_RSA_gen(2048);
    certificat = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificat), 2);
    X509_gmtime_adj(X509_getm_notBefore(certificat), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificat), 3600L * 24 * 365);
    X509_set_pubkey(certificat, cle);
    X509_NAME* nom = X509_get_subject_name(certificat);
    X509_NAME_add_entry_by_txt(nom, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("DOCTEUR JEAN DUPONT"),
                               -1, -1, 0);
    X509_set_issuer_name(certificat, nom);
    X509_sign(certificat, cle, EVP_sha256());
  }
  ~Base() {
    sk_X509_pop_free(destinataires, X509_free);
    X509_free(certificat);
    EVP_PKEY_free(cle);
  }
};

// The patient card's part of the baseline: the SHA-256 of the ciphered part and the triple-DES
// cryptogram of that digest (16 bytes kept, as the type-D record holds them).
bool cryptogramme(const Base& b, const std::string& partie, EVP_CIPHER_CTX* ctx) {
  unsigned char condensat[32], sortie[48];
  unsigned int lg = 0;
  int n = 0, fin = 0;
  return EVP_Digest(partie.data(), partie.size(), condensat, &lg, EVP_sha256(), nullptr) == 1 &&
         EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, b.cle_carte, nullptr) == 1 &&
         EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_EncryptUpdate(ctx, sortie, &n, condensat, 32) == 1 &&
         EVP_EncryptFinal_ex(ctx, sortie + n, &fin) == 1 && n + fin == 32;
}

// `octets` put in place of `chemin` as an invoice's file must be: written to a new file beside
// it, synced, renamed over it.
bool poser(const std::string& chemin, const std::string& octets) {
  const std::string temporaire = chemin + ".tmp";
  const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool fait = ::write(fd, octets.data(), octets.size()) == static_cast<ssize_t>(octets.size()) && ::fsync(fd) == 0;
  fait = ::close(fd) == 0 && fait;
  return fait && ::rename(temporaire.c_str(), chemin.c_str()) == 0;
}
bool synchroniser_dossier(const std::string& dossier) {
  const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool fait = ::fsync(fd) == 0;
  ::close(fd);
  return fait;
}

// The CMS EnvelopedData of the formatted part to both recipients, then when `signer` the patient
// card's digest and cryptogram of the ciphered part and the CMS SignedData of the part the
// patient card signed; when `ecrire`, the signed part with its signature, an index and the counter
// written as an invoice's files must be.
void openssl(benchmark::State& state, bool signer, bool ecrire = false) {
  Poste& p = poste();
  if (!p.erreur.empty() || p.formatee.empty() || (signer && p.signee_patient.empty())) {
    state.SkipWithError(!p.erreur.empty() ? p.erreur.c_str() : p.erreur_signature.c_str());
    return;
  }
  Base b;
  if (sk_X509_num(b.destinataires) != 2) {
    state.SkipWithError("the recipients' certificates");
    return;
  }
  const std::string dossier = p.dossier + "/ecritures_base";
  const std::string index(1536, 'i'), compteur = "[FSE]\r\nNumero_FSE=000000042\r\n";
  if (ecrire) fs::create_directories(dossier);
  long numero = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    BIO* clair = BIO_new_mem_buf(p.formatee.data(), static_cast<int>(p.formatee.size()));
    CMS_ContentInfo* enveloppe = CMS_encrypt(b.destinataires, clair, EVP_aes_256_cbc(), CMS_BINARY);
    BIO* der = BIO_new(BIO_s_mem());
    bool fait = enveloppe != nullptr && i2d_CMS_bio(der, enveloppe) == 1;
    if (signer) {
      fait = fait && cryptogramme(b, p.chiffree, ctx);
      BIO* contenu = BIO_new_mem_buf(p.signee_patient.data(), static_cast<int>(p.signee_patient.size()));
      CMS_ContentInfo* signe =
          CMS_sign(b.certificat, b.cle, nullptr, contenu, CMS_BINARY | CMS_DETACHED | CMS_NOCERTS);
      fait = fait && signe != nullptr && i2d_CMS_bio(der, signe) == 1;
      CMS_ContentInfo_free(signe);
      BIO_free(contenu);
    }
    if (ecrire && fait) {
      char* octets = nullptr;
      const long taille = BIO_get_mem_data(der, &octets);
      const std::string n = std::to_string(++numero);
      fait = poser(dossier + "/File" + n + ".fse", p.signee_patient + std::string(octets, taille)) &&
             synchroniser_dossier(dossier) && poser(dossier + "/File" + n + ".hif", index) &&
             poser(dossier + "/Numero.rpf", compteur) && synchroniser_dossier(dossier);
    }
    CMS_ContentInfo_free(enveloppe);
    BIO_free(der);
    BIO_free(clair);
    if (!fait) {
      EVP_CIPHER_CTX_free(ctx);
      state.SkipWithError("OpenSSL's operations");
      return;
    }
  }
  EVP_CIPHER_CTX_free(ctx);
  if (ecrire) fs::remove_all(dossier);
  state.SetItemsProcessed(state.iterations());
}
void BM_OpenSSLChiffrementEtSignatures(benchmark::State& state) { openssl(state, true); }
void BM_OpenSSLChiffrement(benchmark::State& state) { openssl(state, false); }

// The least the secured invoice must do, made directly: OpenSSL's operations of
// BM_OpenSSLChiffrementEtSignatures, then the writes that keep the invoice whole across a power
// cut, as few as they can be: the signed part, then the folder, then an index of 1.5 KB and the
// counter, then the folder again; five fsyncs, as the invoice's least.
void BM_OpenSSLEtEcritures(benchmark::State& state) { openssl(state, true, true); }

BENCHMARK(BM_FactureSecurisee)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSLChiffrementEtSignatures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSLEtEcritures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FactureSansSignatures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSLChiffrement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chiffrement)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int r = banc::executer(
      argc, argv,
      {{"an invoice formatted, ciphered, signed with the patient card and the CPS card and written / "
        "OpenSSL's CMS cipher, digest and cryptogram, and CMS signature of the same bytes",
        "BM_FactureSecurisee", "BM_OpenSSLChiffrementEtSignatures"},
       {"the same invoice / the same OpenSSL operations and the least writes that keep an invoice whole across a "
        "power cut (its part, index and counter each written beside, synced and renamed, the folder synced after "
        "the part and after the counter: five fsyncs)",
        "BM_FactureSecurisee", "BM_OpenSSLEtEcritures"},
       {"an invoice formatted, ciphered and written, without the card signatures / OpenSSL's CMS cipher of the "
        "same bytes",
        "BM_FactureSansSignatures", "BM_OpenSSLChiffrement"},
       {"the cipher step alone (KOB_ChiffrerFacture of the formatted invoice: certificate checks, envelopes to "
        "the two recipients, blanking, updates, seed file) / OpenSSL's CMS cipher of the same bytes",
        "BM_Chiffrement", "BM_OpenSSLChiffrement"}});
  // The card work and the syncs of each secured invoice, beside the least it needs.
  const Comptes& t = comptes_factures;
  if (t.factures > 0) {
    const auto ligne = [&](const char* quoi, const Releve& v, const char* moindre) {
      if (v.min == v.max)
        std::printf("per secured invoice (%ld invoices), %s = %llu (least %s)\n", t.factures, quoi,
                    static_cast<unsigned long long>(v.min), moindre);
      else
        std::printf("per secured invoice (%ld invoices), %s = %.2f on average, %llu to %llu (least %s)\n", t.factures,
                    quoi, static_cast<double>(v.somme) / static_cast<double>(t.factures),
                    static_cast<unsigned long long>(v.min), static_cast<unsigned long long>(v.max), moindre);
    };
    ligne("CPS card (LECT1) connections", t.cps[0], "1");
    ligne("CPS card (LECT1) APDUs", t.cps[1], "0");
    ligne("CPS card (LECT1) other reader messages", t.cps[2], "1");
    ligne("patient card (VIT0) connections", t.patient[0], "1");
    ligne("patient card (VIT0) APDUs", t.patient[1], kMoindresApdusPatient);
    ligne("patient card (VIT0) other reader messages", t.patient[2], "1");
    ligne("messages to the reader terminal itself (fleet tracking's reading of its configuration)", t.terminal,
          "none of the cards'");
    char objets[128];
    std::snprintf(objets, sizeof objets, "each distinct file synced once and each folder twice, %llu",
                  static_cast<unsigned long long>(t.objets.max));
    ligne("fsyncs", t.fsync, objets);
  }
  delete poste_en_place;
  return r;
}
