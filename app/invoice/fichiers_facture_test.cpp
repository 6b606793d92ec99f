#include "fichiers_facture.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "commandes_facture.h"
#include "controles_liens.h"
#include "erreurs_kob.h"
#include "espace_facture.h"
#include "fichier_atomique.h"
#include "facture_courante.h"
#include "fichiers_memoire.h"
#include "panneaux.h"
#include "praticiens_essai_test.h"
#include "reglages_brouilles.h"

// The fsyncs of this program, noted in order while asked: the inode synced (a folder's or a
// file's), so that a test can tell what reached the disk before what.
namespace {
std::atomic<bool> g_noter_synchronisations{false};
std::mutex g_verrou_synchronisations;
std::vector<ino_t> g_synchronises;
}  // namespace
extern "C" int fsync(int fd) {
  if (g_noter_synchronisations.load()) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      const std::lock_guard<std::mutex> garde(g_verrou_synchronisations);
      g_synchronises.push_back(st.st_ino);
    }
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

using thelvane::test::Octets;

constexpr const char* kPS = "75112345";

// 128-byte records: a header record, then records carrying the billing number in bytes 2 to 9.
std::string enregistrements(int n, const std::string& ps = kPS, char marque = '1') {
  std::string r = std::string("A") + std::string(127, 'h');
  for (int i = 1; i < n; ++i) r += std::string(1, marque) + ps + std::string(119, static_cast<char>('0' + i));
  return r;
}

// The digest as sha256sum computes it over the same bytes.
std::string sha256sum(const std::string& dossier, const std::string& octets) {
  const std::string f = dossier + "/clair.bin";
  thelvane::test::ecrire_fichier(f, octets);
  std::FILE* p = ::popen(("sha256sum '" + f + "'").c_str(), "r");
  char t[128] = {};
  if (p != nullptr) {
    if (std::fgets(t, sizeof t, p) == nullptr) t[0] = '\0';
    ::pclose(p);
  }
  return std::string(t).substr(0, 64);
}

// The plain content of a part as the memory-file loader reads it back.
std::string partie(const std::string& chemin) {
  const int32_t slot = MemFichier_ChargerSansConvertir(chemin.c_str());
  if (slot < 0) return "(none)";
  std::string o(static_cast<std::size_t>(MemFichier_Taille(slot)), '\0');
  MemFichier_Lire(slot, o.data(), static_cast<int64_t>(o.size()));
  MemFichier_Fermer(slot);
  return o;
}

// How many times each file of the watched folders was put in place (renamed onto its name) while
// `action` ran: "<folder>/<name>" and the count. The kernel reports every rename, so a file
// written back twice counts 2 whatever the time between (the rename's leaving name, a temporary
// of its own, is watched too: the kernel merges an event with the one before it only when both
// are the same).
std::map<std::string, int> mises_en_place(const std::vector<std::string>& dossiers,
                                          const std::function<void()>& action) {
  std::map<std::string, int> n;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return {{"(inotify)", -1}};
  std::map<int, std::string> veilles;
  for (const std::string& d : dossiers)
    veilles[::inotify_add_watch(fd, d.c_str(), IN_MOVED_FROM | IN_MOVED_TO)] = d;
  action();
  alignas(inotify_event) char tampon[64 * 1024];
  for (;;) {
    const ssize_t lus = ::read(fd, tampon, sizeof tampon);
    if (lus <= 0) break;
    for (ssize_t p = 0; p < lus;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(tampon + p);
      if ((ev->mask & IN_MOVED_TO) != 0 && ev->len > 0) ++n[veilles[ev->wd] + "/" + ev->name];
      if ((ev->mask & IN_Q_OVERFLOW) != 0) ++n["(overflow)"];
      p += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
  ::close(fd);
  return n;
}

class FichiersFacture : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    // An error a host command kept in an earlier test would hold back this test's message boxes.
    ErreursKOB_ReinitialiserPourTests();
    fse_ = dossier_.chemin() + "/FSE";
    thelvane::test::creer_dossiers(fse_);
    thelvane::test::creer_dossiers(dossier_.chemin() + "/OB");
    ecrire(Ini_SectionRepertoires(), "FSE", fse_.c_str());
    ecrire(Ini_SectionRepertoires(), "OB", (dossier_.chemin() + "/OB").c_str());
    Panneaux_Reinitialiser();
    Panneaux_Stocker(22, "DUPONT");
    Panneaux_Stocker(23, "JEAN");
    Panneaux_Stocker(112, "25.00");
    FactureCourante_ReinitialiserPourTests();
  }
  void TearDown() override {
    Panneaux_Reinitialiser();
    PosteEssai::TearDown();
  }
  Octets facture(const std::string& numero = "42", bool recycle = false) {
    Octets z;
    thelvane::test::groupe(z, 1110, {numero, "", "202612160000", "", recycle ? numero : ""});
    thelvane::test::groupe(z, 1120, {kPS});
    return z;
  }
  static Octets sortie(const std::vector<std::pair<uint16_t, std::string>>& parties) {
    Octets z;
    for (const auto& [g, contenu] : parties)
      thelvane::test::groupe(z, g, {"REGROUP" + std::to_string(g), contenu, std::string(32, '\x5A')});
    return z;
  }
  int32_t ecrire_fse(const Octets& f, const Octets& s) {
    return EcrireFSE(0, f.data(), f.size(), s.data(), s.size());
  }
  std::string chemin(const char* ext, const std::string& n = "000000042") {
    return fse_ + "/File" + n + "." + ext;
  }
  std::string index(const std::string& k, const std::string& n = "000000042") {
    return lire(n, k, chemin("hif", n));
  }
  static mode_t mode(const std::string& c) {
    struct stat s {};
    ::stat(c.c_str(), &s);
    return s.st_mode & 0777;
  }
  std::string fse_;
};

TEST_F(FichiersFacture, the_parts_and_the_index_are_written_for_each_type_letter) {
  struct Cas {
    const char* lettre;
    uint16_t g_fse, g_dre;
    const char* type;
  };
  for (const Cas& c : {Cas{"S", 150, 160, "(none)"}, Cas{"t", 152, 162, "TLA"},
                       Cas{"D", 150, 160, "DESYNCHRO"}, Cas{"I", 150, 160, "OSKA"},
                       Cas{"G", 150, 160, "DEGRADE"}}) {
    SCOPED_TRACE(c.lettre);
    for (const char* e : {"fse", "dre", "hif"}) std::remove(chemin(e).c_str());
    ecrire("FSE", "Type", c.lettre);
    const std::string fse = enregistrements(3), dre = enregistrements(2);
    ASSERT_EQ(ecrire_fse(facture(), sortie({{c.g_fse, fse}, {c.g_dre, dre}})), 1);
    EXPECT_EQ(partie(chemin("fse")), fse);
    EXPECT_EQ(partie(chemin("dre")), dre);
    EXPECT_NE(thelvane::test::lire_fichier(chemin("fse")), fse) << "stored scrambled";
    EXPECT_EQ(mode(chemin("fse")), 0600u);
    EXPECT_EQ(mode(chemin("dre")), 0600u);
    EXPECT_EQ(index("Type"), c.type);
    EXPECT_EQ(index("Date"), "202612160000");
    EXPECT_EQ(index("NumPS"), kPS);
    EXPECT_EQ(index("RegroupFSE"), "REGROUP" + std::to_string(c.g_fse));
    EXPECT_EQ(index("RegroupDRE"), "REGROUP" + std::to_string(c.g_dre));
    std::string hmac;
    for (int i = 0; i < 32; ++i) hmac += "5a";
    EXPECT_EQ(index("HMACFSE"), hmac);
    EXPECT_EQ(index("SHA256FSE"), sha256sum(dossier_.chemin(), fse));
    EXPECT_EQ(index("SHA256DRE"), sha256sum(dossier_.chemin(), dre));
  }
  char info[256];
  Ini_LireBrouille("000000042", "Info", "", info, sizeof info, chemin("hif").c_str());
  EXPECT_EQ(std::string(info), "DUPONT JEAN\xFF\x81\x40" "25.00E");
  char courant[16] = {};
  IdFactureCourante_Lire(courant);
  EXPECT_STREQ(courant, "000000042");
}

TEST_F(FichiersFacture, the_summary_is_copied_with_lists_in_act_order) {
  const std::string resume = interface("Facture.par");
  ecrire("Prestation_1", "Code", "C", resume);
  ecrire("Prestation_2", "Code", "K", resume);
  ecrire("Prestation_1", "Code_CCAM", "", resume);
  ecrire("Tarification", "Total_honoraires", "25.00", resume);
  ecrire("Tarification", "Total_assure", "0.00", resume);
  ecrire("Assurance", "Nature", "10", resume);
  ecrire("Reference", "Dossier", "D17", resume);
  ecrire("Reference", "En_cours", "../Patient.par", resume);
  thelvane::test::ecrire_fichier(dossier_.chemin() + "/Patient.par", "x");
  const std::string ob = dossier_.chemin() + "/OB/";
  ecrire("Signalements", "Nombre", "1", interface("Erreurs.par"));
  ecrire("Signalements", "Titre_1", "T", interface("Erreurs.par"));
  ecrire("Signalements", "Message_1", "M", interface("Erreurs.par"));
  Ini_ViderSiModifie(resume.c_str());
  ASSERT_EQ(ecrire_fse(facture(), sortie({{150, enregistrements(2)}})), 1);
  const std::string hif = chemin("hif");
  EXPECT_EQ(lire("Prestation", "Code", hif), "C+K");
  EXPECT_EQ(lire("Tarification", "Total_honoraires", hif), "25.00");
  EXPECT_EQ(lire("Tarification", "Total_assure", hif), "0.00");
  EXPECT_EQ(lire("Assurance", "Nature", hif), "10");
  EXPECT_EQ(lire("Signalements", "Nombre", hif), "1");
  EXPECT_EQ(lire("Signalements", "Message_1", hif), "M");
  // The summary moves to the host's result file; a name leaving its folder deletes nothing.
  EXPECT_TRUE(thelvane::test::existe(interface("Resultat_D17")));
  EXPECT_FALSE(thelvane::test::existe(resume));
  EXPECT_TRUE(thelvane::test::existe(dossier_.chemin() + "/Patient.par"));
  EXPECT_EQ(lire("KORUM-Orbile", "Numero_FSE", fse_ + "/Numero.rpf"), "000000042");
  // A bare name deletes the regular file of the patient-card folder, never what a link reaches.
  thelvane::test::ecrire_fichier(ob + "carte.tmp", "x");
  ecrire("Reference", "En_cours", "carte.tmp", resume);
  ASSERT_EQ(ecrire_fse(facture("46"), sortie({{150, enregistrements(2)}})), 1);
  EXPECT_FALSE(thelvane::test::existe(ob + "carte.tmp"));
  ASSERT_EQ(::symlink((dossier_.chemin() + "/Patient.par").c_str(), (ob + "lien").c_str()), 0);
  ecrire("Reference", "En_cours", "lien", resume);
  ASSERT_EQ(ecrire_fse(facture("47"), sortie({{150, enregistrements(2)}})), 1);
  EXPECT_TRUE(thelvane::test::existe(dossier_.chemin() + "/Patient.par"));
  EXPECT_EQ(lire("Prestation", "Code", chemin("hif", "000000047")), "(none)") << "summary moved before";
}

TEST_F(FichiersFacture, a_recycled_invoice_keeps_its_fse_keys_and_loses_its_dre_batch_keys) {
  ASSERT_EQ(ecrire_fse(facture(), sortie({{150, enregistrements(2)}, {160, enregistrements(2)}})), 1);
  const std::string hif = chemin("hif");
  for (const char* k : {"DansFSE", "DansDRE", "EnvoiDRE", "ErreurDRE", "Validation"}) ecrire("000000042", k, "7", hif);
  ecrire("000000042", "RegroupFSE", "ANCIEN", hif);
  Ini_ViderSiModifie(hif.c_str());
  std::remove((fse_ + "/Numero.rpf").c_str());
  Panneaux_Stocker(22, "AUTRE");
  Octets s;
  thelvane::test::groupe(s, 150, {"NOUVEAU", enregistrements(2), ""});
  thelvane::test::groupe(s, 160, {"DRE2", enregistrements(2), ""});
  ASSERT_EQ(ecrire_fse(facture("42", true), s), 1);
  EXPECT_EQ(index("RegroupFSE"), "ANCIEN");
  EXPECT_EQ(index("DansFSE"), "7");
  EXPECT_EQ(index("RegroupDRE"), "DRE2");
  for (const char* k : {"DansDRE", "EnvoiDRE", "ErreurDRE", "Validation"}) EXPECT_EQ(index(k), "(none)") << k;
  char info[256];
  Ini_LireBrouille("000000042", "Info", "", info, sizeof info, hif.c_str());
  EXPECT_EQ(std::string(info).substr(0, 6), "DUPONT");
  EXPECT_FALSE(thelvane::test::existe(fse_ + "/Numero.rpf"));
}

TEST_F(FichiersFacture, a_writer_killed_at_any_point_never_leaves_an_index_naming_a_missing_or_short_part) {
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  auto index_ecrits = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(fse_))
      if (e.path().extension() == ".hif") ++n;
    return n;
  };
  for (int tour = 0; tour < 4; ++tour) {
    const int attendus = index_ecrits() + 1 + tour;
    const pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
      for (int n = 1; n <= 400; ++n)
        ecrire_fse(facture(std::to_string(tour * 1000 + n)),
                   sortie({{150, enregistrements(20 + n % 7)}, {160, enregistrements(3 + n % 2)}}));
      ::_exit(0);
    }
    // Killed once it has indexed a few invoices, at whatever step it is then.
    int statut = 0;
    while (index_ecrits() < attendus && ::waitpid(enfant, &statut, WNOHANG) == 0) ::usleep(200);
    ::kill(enfant, SIGKILL);
    ::waitpid(enfant, &statut, 0);
  }
  Ini_ReinitialiserPourTests();
  int verifies = 0;
  for (const auto& e : std::filesystem::directory_iterator(fse_)) {
    if (e.path().extension() != ".hif") continue;
    const std::string n = e.path().stem().string().substr(4);
    SCOPED_TRACE(n);
    for (const char* partie_ext : {"fse", "dre"}) {
      const std::string empreinte = lire(n, std::string("SHA256") + (partie_ext[0] == 'f' ? "FSE" : "DRE"), e.path().string());
      const std::string contenu = partie(chemin(partie_ext, n));
      ASSERT_NE(contenu, "(none)");
      EXPECT_EQ(contenu.size() % 128, 0u);
      EXPECT_EQ(empreinte, sha256sum(dossier_.chemin(), contenu));
    }
    ++verifies;
  }
  EXPECT_GE(verifies, 4);
}

// Each file of an invoice is put in place once: the parts, the index (all its keys, the summary's
// and the warnings' copies included, reach the disk in one write), the counter and the main
// profile's copy of it; the workspace image, when it already holds the same bytes, not at all.
TEST_F(FichiersFacture, an_invoice_puts_each_of_its_files_in_place_once) {
  ServicesFichiersFacture s = FichiersFacture_DefinirServices(ServicesFichiersFacture{});
  const ServicesFichiersFacture avant = s;
  s.FichierInf_Ecrire = FichierInf_Ecrire;
  FichiersFacture_DefinirServices(s);
  const std::string resume = interface("Facture.par");
  ecrire("Prestation", "Code", "C+K", resume);
  ecrire("Tarification", "Total_honoraires", "25.00", resume);
  ecrire("Signalements", "Nombre", "1", interface("Erreurs.par"));
  ecrire("Signalements", "Titre_1", "T", interface("Erreurs.par"));
  ecrire("FSE", "TypeRegl", "MSORB");
  const std::string profil = Chemin_ProfilPrincipal();
  const std::string dossier_profil = profil.substr(0, profil.rfind('/'));
  const std::string nom_profil = profil.substr(profil.rfind('/') + 1);
  const std::vector<std::string> dossiers = {fse_, dossier_profil, dossier_.chemin() + "/Interf"};
  ASSERT_EQ(ecrire_fse(facture("41"), sortie({{150, enregistrements(2)}})), 1);
  struct stat image_avant {};
  ASSERT_EQ(::stat((fse_ + "/File.inf").c_str(), &image_avant), 0);
  const auto poses = mises_en_place(dossiers, [&] {
    ASSERT_EQ(ecrire_fse(facture(), sortie({{150, enregistrements(3)}, {160, enregistrements(2)}})), 1);
  });
  const std::map<std::string, int> attendus = {{chemin("fse"), 1},
                                               {chemin("dre"), 1},
                                               {chemin("hif"), 1},
                                               {fse_ + "/Numero.rpf", 1},
                                               {dossier_profil + "/" + nom_profil, 1}};
  EXPECT_EQ(poses, attendus);
  // What the single write of the index holds.
  EXPECT_EQ(index("NumPS"), kPS);
  EXPECT_EQ(lire("Prestation", "Code", chemin("hif")), "C+K");
  EXPECT_EQ(lire("Facture", "TypeRegl", chemin("hif")), "MSORB");
  EXPECT_EQ(lire("Signalements", "Titre_1", chemin("hif")), "T");
  // The workspace image left as it was: same file, same time.
  struct stat image_apres {};
  ASSERT_EQ(::stat((fse_ + "/File.inf").c_str(), &image_apres), 0);
  EXPECT_EQ(image_apres.st_ino, image_avant.st_ino);
  EXPECT_EQ(image_apres.st_mtim.tv_nsec, image_avant.st_mtim.tv_nsec);
  EXPECT_EQ(image_apres.st_mtim.tv_sec, image_avant.st_mtim.tv_sec);
  EXPECT_TRUE(thelvane::test::existe(fse_ + "/File.inf"));
  // An image whose bytes differ is written again.
  ::chmod((fse_ + "/File.inf").c_str(), 0644);
  EXPECT_EQ(mises_en_place({fse_}, [&] { ASSERT_EQ(FichierInf_Ecrire(fse_.c_str()), 1); })[fse_ + "/File.inf"], 1)
      << "a mode that is not the image's";
  FichiersFacture_DefinirServices(avant);
}

// What an invoice writes reaches the disk in an order that a power cut cannot turn into a lost
// invoice: each part synced, then the folder (the parts' names) before the index names them;
// the index and the counter synced, then the folder again (their names) before the write is
// reported done. Each file once, the folder twice, for the first invoice as for a later one,
// with or without its DRE part.
TEST_F(FichiersFacture, an_invoice_reaches_the_disk_parts_first_and_its_names_before_the_answer) {
  const auto inode = [](const std::string& c) {
    struct stat st {};
    return ::stat(c.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  struct Cas {
    const char* numero;
    bool dre;
  };
  for (const Cas& c : {Cas{"42", true}, Cas{"43", false}, Cas{"44", true}}) {
    SCOPED_TRACE(c.numero);
    const std::string n = FichiersFacture_Numero(c.numero);
    std::vector<std::pair<uint16_t, std::string>> parties = {{150, enregistrements(3)}};
    if (c.dre) parties.push_back({160, enregistrements(2)});
    {
      const std::lock_guard<std::mutex> garde(g_verrou_synchronisations);
      g_synchronises.clear();
    }
    g_noter_synchronisations = true;
    ASSERT_EQ(ecrire_fse(facture(c.numero), sortie(parties)), 1);
    g_noter_synchronisations = false;
    std::vector<ino_t> attendus = {inode(chemin("fse", n))};
    if (c.dre) attendus.push_back(inode(chemin("dre", n)));
    attendus.push_back(inode(fse_));
    attendus.push_back(inode(chemin("hif", n)));
    attendus.push_back(inode(fse_ + "/Numero.rpf"));
    attendus.push_back(inode(fse_));
    const std::lock_guard<std::mutex> garde(g_verrou_synchronisations);
    EXPECT_EQ(g_synchronises, attendus);
  }
}

// A part is stored in the memory files' scrambled form, byte for byte, and reads back whole.
TEST_F(FichiersFacture, a_part_is_stored_in_the_memory_files_scrambled_form) {
  for (const std::size_t taille : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                                   std::size_t{17}, std::size_t{384}, std::size_t{5000}}) {
    SCOPED_TRACE(taille);
    std::string contenu(taille, '\0');
    for (std::size_t i = 0; i < taille; ++i) contenu[i] = static_cast<char>(i * 7 + 3);
    const std::string partie_ecrite = fse_ + "/partie.fse", reference = fse_ + "/reference.fse";
    ASSERT_TRUE(FichiersFacture_EcrirePartie(partie_ecrite, contenu));
    const int32_t slot = MemFichier_Ouvrir(reference.c_str(), static_cast<int64_t>(taille), static_cast<int64_t>(taille));
    ASSERT_GE(slot, 0);
    if (taille != 0) {
      ASSERT_EQ(MemFichier_Ecrire(slot, contenu.data(), static_cast<int64_t>(taille)), static_cast<int64_t>(taille));
    }
    ASSERT_EQ(MemFichier_EnregistrerBrouille(slot, reference.c_str()), 0);
    EXPECT_EQ(thelvane::test::lire_fichier(partie_ecrite), thelvane::test::lire_fichier(reference));
    EXPECT_EQ(partie(partie_ecrite), contenu);
    EXPECT_EQ(mode(partie_ecrite), 0600u);
  }
  // No temporary file is left beside.
  for (const auto& e : std::filesystem::directory_iterator(fse_))
    EXPECT_FALSE(thelvane::plateforme::nom_temporaire(e.path().filename().string())) << e.path();
}

TEST_F(FichiersFacture, nothing_is_indexed_unless_every_part_is_whole) {
  // Only a DRE: no FSE part, no FSE digest, no read-back.
  ASSERT_EQ(ecrire_fse(facture(), sortie({{160, enregistrements(2)}})), 1);
  EXPECT_FALSE(thelvane::test::existe(chemin("fse")));
  EXPECT_EQ(index("SHA256FSE"), "(none)");
  EXPECT_EQ(index("RegroupFSE"), "(none)");
  // No part at all, a number that names no file.
  EXPECT_EQ(ecrire_fse(facture("43"), Octets{}), 0);
  EXPECT_FALSE(thelvane::test::existe(chemin("hif", "000000043")));
  EXPECT_EQ(ecrire_fse(facture("1234567890"), sortie({{150, enregistrements(2)}})), 0);
  // A short FSE write behind a whole DRE: no index, no counter.
  {
    thelvane::test::TailleFichierLimitee limite(3000);
    EXPECT_EQ(ecrire_fse(facture("44"), sortie({{150, enregistrements(40)}, {160, enregistrements(1)}})), 0);
  }
  EXPECT_FALSE(thelvane::test::existe(chemin("hif", "000000044")));
  EXPECT_FALSE(thelvane::test::existe(chemin("fse", "000000044")));
  EXPECT_EQ(lire("KORUM-Orbile", "Numero_FSE", fse_ + "/Numero.rpf"), "000000042");
  // No invoice folder: nothing written.
  ecrire(Ini_SectionRepertoires(), "FSE", (dossier_.chemin() + "/absent").c_str());
  EXPECT_EQ(ecrire_fse(facture("45"), sortie({{150, enregistrements(2)}})), 0);
}

TEST_F(FichiersFacture, a_stored_fse_that_reads_back_damaged_is_removed_with_its_index) {
  const std::string dre = enregistrements(2);
  ASSERT_EQ(ecrire_fse(facture(), sortie({{150, enregistrements(3, "99999999")}, {160, dre}})), 0);
  EXPECT_FALSE(thelvane::test::existe(chemin("fse")));
  EXPECT_FALSE(thelvane::test::existe(chemin("hif")));
  EXPECT_EQ(partie(chemin("dre")), dre);
  ASSERT_FALSE(essai_praticiens::boites().empty());
  // With Verif_FSE off the same invoice is kept.
  ecrire(Ini_SectionParametres(), "Verif_FSE", "N");
  EXPECT_EQ(ecrire_fse(facture(), sortie({{150, enregistrements(3, "99999999")}})), 1);
  // The check reads the invoice's own files: its index's practitioner and its FSE part, whether
  // short, foreign, lettered or gone.
  struct Cas {
    const char* nom;
    std::string contenu;
    int32_t attendu;
  };
  const std::string fse = chemin("fse");
  for (const Cas& c : {Cas{"whole", enregistrements(3), 1}, Cas{"short", enregistrements(3).substr(0, 300), 0},
                       Cas{"foreign", enregistrements(3, "11111111"), 0},
                       Cas{"letters", enregistrements(3, "11111111", 'B'), 1}}) {
    SCOPED_TRACE(c.nom);
    ASSERT_TRUE(FichiersFacture_EcrirePartie(fse, c.contenu));
    EXPECT_EQ(Facture_VerifierPSFichier("000000042", FichiersFacture_Dossier().c_str()), c.attendu);
  }
  ::unlink(fse.c_str());
  EXPECT_EQ(Facture_VerifierPSFichier("000000042", FichiersFacture_Dossier().c_str()), 0);
}

// The host's dossier is recorded before the invoice is done: when the folder index cannot take
// the record (a folder stands in its place), the invoice is taken back whole, parts and index,
// and the writing fails. Once the index takes records, the same invoice is written and recorded.
TEST_F(FichiersFacture, an_invoice_whose_dossier_cannot_be_recorded_is_taken_back_whole) {
  Panneaux_Stocker(72, "D43");
  const std::string liste = fse_ + "/ListDoss.ind";
  thelvane::test::creer_dossiers(liste);
  const Octets s = sortie({{150, enregistrements(3)}, {160, enregistrements(2)}});
  EXPECT_EQ(ecrire_fse(facture(), s), 0);
  for (const char* ext : {"fse", "dre", "hif", "inf"})
    EXPECT_FALSE(thelvane::test::existe(chemin(ext))) << ext;
  ASSERT_TRUE(std::filesystem::remove(liste));
  EXPECT_EQ(ecrire_fse(facture(), s), 1);
  EXPECT_EQ(thelvane::test::lire_fichier(liste), "D43            ,000000042\r\n");
  EXPECT_EQ(index("Dossier"), "D43");
  EXPECT_EQ(partie(chemin("fse")), enregistrements(3));
}

TEST_F(FichiersFacture, state_word_validation_and_invalidation) {
  const std::string hif = chemin("hif", "000000007");
  struct Cas {
    std::vector<std::pair<const char*, const char*>> cles;
    const char* etat;
  };
  for (const Cas& c : {Cas{{{"RegroupFSE", "x"}, {"RegroupDRE", "y"}}, "OONNNNNN"},
                       Cas{{{"RegroupFSE", "x"}, {"ErreurFSE", "0"}}, "ONNNNNON"},
                       Cas{{{"ErreurFSE", "12 refus"}, {"ErreurDRE", "0"}}, "NNNNNNNO"},
                       Cas{{{"DansFSE", "3"}, {"DansDRE", "4"}, {"EnvoiFSE", "O"}, {"EnvoiDRE", "O"}}, "NNOOOONN"}}) {
    WritePrivateProfileString("000000007", nullptr, nullptr, hif.c_str());
    for (const auto& [k, v] : c.cles) ecrire("000000007", k, v, hif);
    Ini_ViderSiModifie(hif.c_str());
    char etat[9];
    ASSERT_EQ(Facture_LireEtats("7", etat), 1);
    EXPECT_STREQ(etat, c.etat);
  }
  char etat[9];
  EXPECT_EQ(Facture_LireEtats("8", etat), 0);
  EXPECT_STREQ(etat, "NNNNNNNN");
  EXPECT_EQ(Facture_LireEtats("../7", etat), 0);
  // In a batch: only Validation changes.
  thelvane::test::ecrire_fichier(chemin("fs_", "000000007"), "f");
  ASSERT_EQ(Facture_Valider("7"), 1);
  EXPECT_EQ(lire("000000007", "Validation", hif), "O");
  EXPECT_TRUE(thelvane::test::existe(chemin("fs_", "000000007")));
  // Out of the batch: the parts come back and the errors go.
  WritePrivateProfileString("000000007", "DansFSE", nullptr, hif.c_str());
  WritePrivateProfileString("000000007", "DansDRE", nullptr, hif.c_str());
  ecrire("000000007", "ErreurFSE", "0", hif);
  ASSERT_EQ(Facture_Invalider("7"), 1);
  EXPECT_EQ(lire("000000007", "Validation", hif), "N");
  ASSERT_EQ(Facture_Valider("000000007"), 1);
  EXPECT_TRUE(thelvane::test::existe(chemin("fse", "000000007")));
  EXPECT_FALSE(thelvane::test::existe(chemin("fs_", "000000007")));
  EXPECT_EQ(lire("000000007", "ErreurFSE", hif), "(none)");
  EXPECT_EQ(Facture_Valider("9"), 0);
}

TEST_F(FichiersFacture, the_installed_services_answer_the_invoice_commands) {
  const ServicesCommandesFacture avant = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  CommandesFacture_DefinirServices(avant);
  FichiersFacture_Installer();
  const ServicesCommandesFacture& s = CommandesFacture_Services();
  const Octets f = facture("5");
  char numero[16] = {};
  ASSERT_EQ(s.Facture_LireNumero(f.data(), f.size(), numero), 1);
  EXPECT_STREQ(numero, "000000005");
  char courant[16] = {};
  IdFactureCourante_Lire(courant);
  EXPECT_STREQ(courant, "000000005");
  const Octets o = sortie({{150, enregistrements(2)}});
  EXPECT_EQ(s.EcrireFSE(0, f.data(), f.size(), o.data(), o.size()), 1);
  char texte[16] = {};
  EXPECT_EQ(s.Facture_LireStatut(0, "5", texte, sizeof texte), 1);
  EXPECT_STREQ(texte, "ONNNNNNN");
  CommandesFacture_DefinirServices(avant);
}

}  // namespace
