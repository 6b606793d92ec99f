// Reception and sorting of mails: parts filed by kind, byte-equal to what was sent; service
// messages and non-delivery notices listed; mails deleted only once handled; hostile names,
// spoofed senders and untrusted signatures writing and installing nothing. Mails are written by
// python3's email package and signed by the openssl command with the test authority; a double
// of the POP3 client hands them over as the server would (CR LF lines).
#include "reception_courrier.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client_courrier.h"
#include "courriers_retour.h"
#include "mises_a_jour_recues.h"
#include "qelcrypt.h"
#include "racine_lots_test.h"
#include "serveurs_courrier_test.h"

namespace {

using thelvane::test::boites_vues;
using thelvane::test::creer_dossiers;
using thelvane::test::dossier_fixtures;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;
using thelvane::test::RacineLots;

// Script run by mail(): argv[1] is the output path, argv[2] the JSON spec. Content-Type and
// MIME-Version are removed and put back after From, To, Subject and In-Reply-To, so the first
// "MIME-Version" marks where the MIME entity starts, which signe() relies on. Each part goes out
// in base64, and its Content-Description is written only when the spec has "desc". The SMTP policy
// gives CR LF lines.
constexpr const char* kGenerateur = R"(import sys, json
from email.mime.multipart import MIMEMultipart
from email.mime.base import MIMEBase
from email import encoders, policy
spec = json.loads(sys.argv[2])
m = MIMEMultipart('mixed', boundary='limite-courrier')
for k in ('From', 'To', 'Subject', 'In-Reply-To'):
    if k in spec: m[k] = spec[k]
ct = m['Content-Type']; del m['Content-Type']; del m['MIME-Version']
m['MIME-Version'] = '1.0'; m['Content-Type'] = ct
for p in spec['parts']:
    b = MIMEBase(*p.get('type', 'application/octet-stream').split('/'))
    if 'name' in p: b.set_param('name', p['name'])
    b.set_payload(open(p['file'], 'rb').read() if 'file' in p else p['data'].encode('latin-1'))
    encoders.encode_base64(b)
    if 'desc' in p: b['Content-Description'] = p['desc']
    m.attach(b)
open(sys.argv[1], 'wb').write(m.as_bytes(policy=policy.SMTP))
)";

// Trusted sender of these tests: SetUp lists it in EmetConf.tab. The spoofed mail carries the same
// address as the signed ones, so the From line alone cannot tell them apart.
constexpr const char* kAssureur = "assurance@exemple.fr";

// The double of the mailbox: mails handed over in order, deletions recorded.
struct BoiteDouble {
  // Entry i is mail i + 1 of the mailbox. Fetching does not empty the list.
  std::vector<std::string> mails;
  // Mail numbers in the order of their deletion, counted from 1 as POP3 does.
  std::vector<int32_t> supprimes;
  int32_t quit = 0;
};
// One static instance, because the services are plain function pointers with no context argument.
// It outlives a test, so SetUp resets it, and a test that receives twice resets it in between.
BoiteDouble& boite() {
  static BoiteDouble b;
  return b;
}

// Adds a CR before each LF that lacks one and leaves existing CR LF pairs alone: "a\nb\r\n"
// becomes "a\r\nb\r\n". Generator output, already in CR LF, therefore passes through unchanged.
std::string en_crlf(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The test on i == 0 comes first so that s[i - 1] is not read before the start of the string.
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) r += '\r';
    r += s[i];
  }
  return r;
}

// Stands in for the POP3 fetch: mail i is written to folder + prefix + five digits, the first one
// ending in "00001.txt". No separator is added between folder and prefix, so the caller's strings
// must already form the path. It answers 0, success, even for an empty mailbox.
int32_t recuperer(const char* dossier, const char* prefixe, int64_t, int32_t* nombre) {
  for (std::size_t i = 0; i < boite().mails.size(); ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "%05zu.txt", i + 1);
    ecrire_fichier(std::string(dossier) + prefixe + n, boite().mails[i]);
  }
  *nombre = static_cast<int32_t>(boite().mails.size());
  return 0;
}
// Records the number but leaves the mail in the list, so another reception without a reset would
// hand it over again.
int32_t supprimer_mail(int64_t, int32_t numero) {
  boite().supprimes.push_back(numero);
  return 0;
}
int32_t quitter() {
  ++boite().quit;
  return 0;
}

// Fixture giving each test a reception folder (ARL), a certificates folder, one trusted root and
// the mailbox double. Tests build mails with mail() or signe(), pass them to recevoir(), then look
// at the files left and at the deletions recorded in boite().
struct ReceptionCourrier : RacineLots {
  // Services in place before the test; TearDown puts them back so that the double does not leak
  // into other tests.
  ServicesReceptionCourrier avant{};
  std::string rec() const { return racine / "ARL"; }
  std::string certs() const { return racine / "Certificats"; }
  std::string ac() const { return dossier_fixtures() + "/autorite_tls"; }

  void SetUp() override {
    RacineLots::SetUp();
    boite() = {};
    avant = ReceptionCourrier_DefinirServices({&recuperer, &supprimer_mail, &quitter});
    creer_dossiers(rec());
    creer_dossiers(certs());
    ecrire_fichier(racine / "ecrire_mail.py", kGenerateur);
    // Makes kAssureur a trusted sender: a line of this table starts with the address.
    table("EmetConf.tab", std::string(kAssureur) + ",Assurance maladie");
    // Starting state for the certificate update test: the sender already has a line, which names
    // an older certificate.
    table("Certificats.tab", std::string(kAssureur) + ",ancien.cer");
    // The test authority is the single root given here, so a mail signed under another authority
    // fails verification even when its From address is trusted.
    QelCrypt_DefinirRacines({ac() + "/ac.pem"});
    // Same number as the one recevoir() passes. Mail subjects carry it padded to 13 digits:
    // 0123456789 appears as 0000123456789.
    profil("Transmission", "Idfacturation", "0123456789");
  }
  // The roots and the services are process-wide, so both are undone here, before the base fixture
  // is torn down.
  void TearDown() override {
    QelCrypt_DefinirRacines({});
    ReceptionCourrier_DefinirServices(avant);
    RacineLots::TearDown();
  }
  void profil(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }
  // Replaces the whole table with one holding a single line between the #DEBUT and #FIN marks;
  // calling it twice for the same name does not add a second line.
  void table(const std::string& nom, const std::string& ligne) {
    ecrire_fichier(certs() + "/" + nom, "Table\r\nVersion: 1\r\n#DEBUT\r\n" + ligne + "\r\n#FIN\r\n");
  }
  // ASSERT_EQ needs a void function and returns from this helper only: after a failed command the
  // test is marked failed, but its caller carries on.
  void executer(const std::string& commande) {
    std::string sortie;
    ASSERT_EQ(executer_commande(commande, &sortie), 0) << commande << "\n" << sortie;
  }
  // A mail from python3's generator (`spec` as JSON).
  std::string mail(const std::string& spec) {
    // Each call overwrites the same file. The mail is returned as a string, so those built earlier
    // in a test stay intact.
    const std::string f = racine / "mail.eml";
    executer("python3 " + entre_apostrophes(racine / "ecrire_mail.py") + " " +
             entre_apostrophes(f) + " " + entre_apostrophes(spec));
    return lire_fichier(f);
  }
  // The same parts signed by `signataire` of the test authorities (clear-signed, or opaque with
  // extra certificates), under the given headers.
  std::string signe(const std::string& spec, const std::string& sujet, const std::string& de,
                    const std::string& signataire, const std::string& options = "") {
    // Called for the file it leaves in mail.eml; the returned text is not needed.
    mail(spec);
    const std::string f = racine / "mail.eml", interne = racine / "interne.eml",
                      sortie = racine / "signe.eml";
    std::string texte = lire_fichier(f);
    texte.erase(0, texte.find("MIME-Version"));  // the signed entity has no mail headers
    ecrire_fichier(interne, texte);
    // openssl writes the outer From, To and Subject itself, from these arguments. By default the
    // parts stay readable beside a detached signature; "-nodetach" in the options wraps them
    // inside the signature, and "-certfile" adds certificates to it.
    executer("openssl smime -sign -in " + entre_apostrophes(interne) + " -signer " +
             entre_apostrophes(signataire + ".pem") + " -inkey " +
             entre_apostrophes(signataire + ".key") + " -from " + entre_apostrophes(de) +
             " -to ps@exemple.fr -subject " + entre_apostrophes(sujet) + " " + options +
             " -out " + entre_apostrophes(sortie));
    return lire_fichier(sortie);
  }
  int32_t recevoir(std::vector<std::string> mails) {
    // Mails are appended to the mailbox, not substituted for it. S/MIME signs text in its CR LF
    // form, so converting openssl's LF lines here does not break the signature.
    for (std::string& m : mails) boite().mails.push_back(en_crlf(m));
    return Messagerie_Recevoir(0, "0123456789", (rec() + "/File*").c_str());
  }
  std::string cle(const std::string& f, const char* section, const char* nom) {
    return RacineLots::cle(f, section, nom);
  }
  // Lists names, not contents, and includes subfolders. Directory iteration has no defined order,
  // so the sort is what lets two listings be compared.
  std::vector<std::string> fichiers(const std::string& dossier) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dossier))
      v.push_back(std::filesystem::relative(e.path(), dossier).string());
    std::sort(v.begin(), v.end());
    return v;
  }
};

// Since 37 is odd, i * 37 modulo 256 runs through all 256 byte values before repeating, so the 3
// 000 bytes include NUL, CR and LF. Seed 1 starts 1, 38, 75. Different seeds give different
// contents, which would expose an ARL and an RSP filed in each other's place.
std::string octets_retour(char graine) {
  std::string s;
  for (int i = 0; i < 3000; ++i) s.push_back(static_cast<char>((i * 37 + graine) & 0xFF));
  return s;
}

TEST_F(ReceptionCourrier, returns_are_filed_byte_equal_and_only_our_network_mails_are_deleted) {
  ecrire_fichier(racine / "arl.bin", octets_retour(1));
  ecrire_fichier(racine / "rsp.bin", octets_retour(2));
  // Both practitioners' mails carry these same parts, so only the number in the subject decides
  // which is taken.
  const std::string parts = R"("parts":[{"desc":"ARL","file":")" + (racine / "arl.bin") +
                            R"("},{"desc":"RSP","file":")" + (racine / "rsp.bin") + R"("}])";
  const std::string ours = mail(R"({"From":"cpam@exemple.fr","Subject":"KW/0000123456789/1",)" + parts + "}");
  const std::string autre = mail(R"({"From":"cpam@exemple.fr","Subject":"KW/0000987654321/1",)" + parts + "}");
  const std::string hello = mail(R"({"From":"ami@exemple.fr","Subject":"hello","parts":[]})");
  // With N, the mail of no network must stay on the server: of the three mails, number 1 alone is
  // deleted below.
  profil(Ini_SectionParametres(), "Tout_Lire", "N");
  EXPECT_EQ(recevoir({ours, autre, hello}), 1);

  // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of binary bytes.
  EXPECT_TRUE(lire_fichier(rec() + "/File0001.arl") == octets_retour(1));
  EXPECT_TRUE(lire_fichier(rec() + "/File0002.rsp") == octets_retour(2));
  EXPECT_FALSE(existe(rec() + "/File0003.arl"));  // the other practitioner's parts: not taken
  EXPECT_EQ(boite().supprimes, std::vector<int32_t>{1});
  EXPECT_EQ(boite().quit, 1);

  // With Tout_Lire O, a mail of no network is kept as .nkw and deleted.
  boite() = {};
  // The mailbox was reset just above; otherwise the three earlier mails would be handed over again
  // and the deletions would add up.
  profil(Ini_SectionParametres(), "Tout_Lire", "O");
  recevoir({hello});
  EXPECT_TRUE(existe(rec() + "/R00001.nkw"));
  EXPECT_EQ(boite().supprimes, std::vector<int32_t>{1});
}

// The last field of the subject, 2, becomes Code_rejet, and the LIBELLE line of the part becomes
// Lib_rejet. The Service list shows "Fichier-rejete" where the part has a plus sign, while the
// .srv file keeps the part's text as sent, after an [SMTP] block with the two headers.
TEST_F(ReceptionCourrier, a_service_message_is_listed_and_filed_as_srv) {
  const std::string m = mail(
      R"({"From":"service@exemple.fr","Subject":"SO/123456789/2","In-Reply-To":"KW/0000123456789/20240115",)"
      R"("parts":[{"desc":"SERVICE/REJET","data":"LIBELLE=Fichier+rejete\r\nsuite\r\n"}]})");
  EXPECT_EQ(recevoir({m}), 1);
  const std::string service = rec() + "/Service";
  EXPECT_EQ(cle(service, "MailError", "Subject"), "SO/123456789/2");
  EXPECT_EQ(cle(service, "MailError", "In_Reply_To"), "KW/0000123456789/20240115");
  EXPECT_EQ(cle(service, "MailError", "Code_rejet"), "2");
  EXPECT_EQ(cle(service, "MailError", "Lib_rejet"), "Fichier-rejete");
  EXPECT_EQ(lire_fichier(rec() + "/File0001.srv"),
            "[SMTP]\r\nSubject=SO/123456789/2\r\nIn_Reply_To=KW/0000123456789/20240115\r\n\r\n"
            "LIBELLE=Fichier+rejete\r\nsuite\r\n");
  // The decoded part must not remain under its working name once it is filed as .srv.
  EXPECT_FALSE(existe(rec() + "/File0001.txt"));
  EXPECT_EQ(boite().supprimes, std::vector<int32_t>{1});
}

// The notice's own subject says nothing of our mail; the KW subject stands in the body, among the
// headers of the returned mail. That inner subject is what Avis must hold.
TEST_F(ReceptionCourrier, a_non_delivery_notice_is_recorded_in_avis) {
  const std::string notice =
      "From: MAILER-DAEMON@exemple.fr\r\nSubject: Undelivered Mail Returned to Sender\r\n"
      "Content-Type: text/plain\r\n\r\nThis is the mail system.\r\n\r\n"
      "To: cpam@exemple.fr\r\nSubject: KW/0000123456789/202401150930\r\n\r\nfin\r\n";
  EXPECT_EQ(recevoir({notice}), 1);
  EXPECT_TRUE(existe(rec() + "/R00001.anr"));
  EXPECT_EQ(cle(rec() + "/Avis", "MailError", "Subject"), "KW/0000123456789/202401150930");
  EXPECT_EQ(boite().supprimes, std::vector<int32_t>{1});
}

TEST_F(ReceptionCourrier, the_counter_wraps_past_waiting_files_and_an_unwritable_part_keeps_its_mail) {
  const std::string m = mail(
      R"({"From":"cpam@exemple.fr","Subject":"KW/0000123456789/1","parts":[{"desc":"ARL","data":"x"}]})");
  // At 999 the next number is 1, but File0001.arl still waits: 2 is taken.
  ecrire_fichier(rec() + "/Numero.rpa", "[Fichiers]\r\nNumero=999\r\n");
  // Its old content shows below that the waiting return was not overwritten.
  ecrire_fichier(rec() + "/File0001.arl", "ancien");
  EXPECT_EQ(recevoir({m}), 1);
  EXPECT_EQ(lire_fichier(rec() + "/File0001.arl"), "ancien");
  EXPECT_EQ(lire_fichier(rec() + "/File0002.arl"), "x");
  // The number stored is the one just used, so the next part gets 3, on which the second half of
  // the test depends.
  EXPECT_EQ(cle(rec() + "/Numero.rpa", "Fichiers", "Numero"), "2");

  // The next part file cannot be created (a folder stands there): the mail stays on the server.
  boite() = {};
  // A folder under the part's working name makes creating the file fail. The reception must then
  // answer 0 and delete nothing, since the part was not stored.
  creer_dossiers(rec() + "/File0003.txt");
  EXPECT_EQ(recevoir({m}), 0);
  EXPECT_TRUE(boite().supprimes.empty());
}

// Follows a signed mail from reception to installation. The named part is filed as Conv.tab, the
// unnamed package under its number. That number is 2 because the first part had already used 1,
// although it ended up under its own name.
TEST_F(ReceptionCourrier, a_signed_normed_file_from_a_trusted_sender_is_taken_and_installed) {
  const std::string m =
      signe(R"({"parts":[{"desc":"SERVICE/FICHIER_TAB","name":"Conv.tab","data":"a,1\r\n"},)"
            R"({"desc":"SERVICE/FICHIER_QEZ","data":"sans nom"}]})",
            "CONV/0000123456789/1", kAssureur, ac() + "/signataire");
  EXPECT_EQ(recevoir({m}), 1);
  EXPECT_EQ(lire_fichier(rec() + "/Conv.tab"), "a,1\r\n");
  EXPECT_EQ(lire_fichier(rec() + "/File0002.qez"), "sans nom");
  EXPECT_EQ(boite().supprimes, std::vector<int32_t>{1});
  ASSERT_EQ(MAJ_InstallerFichiersRecus(0), 0);
  EXPECT_EQ(lire_fichier(racine / "MAJ/Conv.tab"), "a,1\r\n");
}

// Four mails, each failing a different check: no signature, unknown authority, a name with a path,
// a certificate whose common name is a path. All use the trusted address, and the last two are
// validly signed, so a good signature alone must not be enough.
TEST_F(ReceptionCourrier, hostile_mails_write_and_install_nothing) {
  // Automatic import is the mode in which an untrusted sender is signalled with
  // kCodeEmetteurSignale, checked below.
  profil(Ini_SectionParametres(), "Importation_auto", "O");
  const std::string tab = R"({"parts":[{"desc":"SERVICE/FICHIER_TAB","name":"Conv.tab","data":"a,1\r\n"}]})";
  // A spoofed From: the trusted address, no signature.
  const std::string usurpe = mail(
      R"({"From":"assurance@exemple.fr","Subject":"CONV/0000123456789/1",)" + tab.substr(1));
  // Signed by an authority nobody trusts.
  const std::string inconnu =
      signe(tab, "CONV/0000123456789/2", kAssureur, ac() + "/inconnu_signataire");
  // A name leading out of the reception directory, signed by the insurers.
  const std::string sortant =
      signe(R"({"parts":[{"desc":"SERVICE/FICHIER_TAB","name":"../x","data":"evil"}]})",
            "CONV/0000123456789/3", kAssureur, ac() + "/signataire");
  // A certificate update carrying a certificate named "../../evil".
  const std::string evil = racine / "evil";
  // The escaped slashes keep openssl from reading them as field separators, so the common name
  // really is "../../evil". The certificate is issued by the trusted authority, which leaves its
  // name as the reason to refuse it.
  executer("openssl req -new -newkey rsa:2048 -nodes -subj '/CN=..\\/..\\/evil' -keyout " +
           entre_apostrophes(evil + ".key") + " -out " + entre_apostrophes(evil + ".csr") +
           " && openssl x509 -req -in " + entre_apostrophes(evil + ".csr") + " -CA " +
           entre_apostrophes(ac() + "/ac.pem") + " -CAkey " + entre_apostrophes(ac() + "/ac.key") +
           " -days 30 -out " + entre_apostrophes(evil + ".pem"));
  std::string maj = signe(R"({"parts":[{"desc":"MAJ certificat","type":"text/plain","data":"Nouveau"}]})",
                          "CP/0000123456789/4", kAssureur, ac() + "/signataire",
                          "-nodetach -certfile " + entre_apostrophes(evil + ".pem"));
  // A part is counted only if it has a Content-Description, which openssl does not write, so one
  // is added to the outer headers. These lie outside the signed content, so the signature still
  // verifies. The body is encoded, so the first match is the mail's own header.
  maj.insert(maj.find("Content-Transfer-Encoding"), "Content-Description: Certificat\n");

  // Taken before the reception, to show that no file was added to or removed from the certificates
  // folder.
  const auto avant_certs = fichiers(certs());
  // The untrusted sender is signalled (the last mail: later ones would clear the code).
  EXPECT_EQ(recevoir({inconnu, sortant, maj, usurpe}), 0);
  EXPECT_EQ(Messagerie_CodeReception(), kCodeEmetteurSignale);
  EXPECT_FALSE(existe(rec() + "/Conv.tab"));
  // Where "../x" would land when resolved from the ARL folder.
  EXPECT_FALSE(existe(racine / "x"));
  EXPECT_FALSE(existe(rec() + "/x"));
  EXPECT_EQ(fichiers(certs()), avant_certs);
  EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "Signalement", "Emetteur"), kAssureur);
  EXPECT_TRUE(boite().supprimes.size() < 4u);  // the signalled sender's mail stays
  for (const std::string& f : fichiers(rec()))
    EXPECT_EQ(f.find("evil"), std::string::npos) << f;
  EXPECT_EQ(lire_fichier(certs() + "/Certificats.tab").find("evil"), std::string::npos);
  // The installer also succeeds when there is nothing to install; what matters is that no Conv.tab
  // reaches MAJ.
  ASSERT_EQ(MAJ_InstallerFichiersRecus(0), 0);
  EXPECT_FALSE(existe(racine / "MAJ/Conv.tab"));
}

// Counterpart of the hostile update: same kind of signed mail, but the common name is a bare file
// name. The space in it must survive into the .cer name and the table line.
TEST_F(ReceptionCourrier, a_signed_certificate_update_updates_certificats_tab) {
  const std::string nouveau = racine / "Chiffrement AMO";
  // The key usage is asked for in the request; "openssl x509 -req" drops requested extensions
  // unless told to copy them, hence -copy_extensions.
  executer("openssl req -new -newkey rsa:2048 -nodes -subj '/CN=Chiffrement AMO' -addext "
           "keyUsage=keyEncipherment -keyout " + entre_apostrophes(nouveau + ".key") + " -out " +
           entre_apostrophes(nouveau + ".csr") + " && openssl x509 -req -copy_extensions copy -in " +
           entre_apostrophes(nouveau + ".csr") + " -CA " + entre_apostrophes(ac() + "/ac.pem") +
           " -CAkey " + entre_apostrophes(ac() + "/ac.key") + " -days 30 -out " +
           entre_apostrophes(nouveau + ".pem"));
  std::string maj = signe(R"({"parts":[{"desc":"MAJ certificat","type":"text/plain","data":"Nouveau certificat"}]})",
                          "CP/0000123456789/5", kAssureur, ac() + "/signataire",
                          "-nodetach -certfile " + entre_apostrophes(nouveau + ".pem"));
  maj.insert(maj.find("Content-Transfer-Encoding"), "Content-Description: Certificat\n");
  EXPECT_EQ(recevoir({maj}), 1);
  EXPECT_TRUE(existe(certs() + "/Chiffrement AMO.cer"));
  // The certificate must not be left behind in the reception folder once installed.
  EXPECT_FALSE(existe(rec() + "/Chiffrement AMO.cer"));
  EXPECT_NE(lire_fichier(certs() + "/Certificats.tab")
                .find(std::string(kAssureur) + ",Chiffrement AMO.cer"),
            std::string::npos)
      << lire_fichier(certs() + "/Certificats.tab");
  // ASSERT rather than EXPECT, because the next line reads the first message box.
  ASSERT_FALSE(boites_vues().empty());
  EXPECT_EQ(boites_vues()[0].titre, "Chiffrement AMO");
  EXPECT_EQ(boite().supprimes, std::vector<int32_t>{1});
}

}  // namespace

namespace {

using thelvane::test::DossierTemporaire;
using thelvane::test::ServeursCourrier;

// The same reception through the real client and dovecot: mails deposited by python3's smtplib
// through the SMTP server, the mailbox counted afterwards by python3's poplib.
struct ReceptionServeurs : ReceptionCourrier {
  // Holds the servers' files, among them dovecot/identifiants, whose first two lines are the user
  // and password the Python scripts log in with.
  DossierTemporaire serveurs_dossier;
  void SetUp() override {
    ReceptionCourrier::SetUp();
    // Replaces the double installed by the base SetUp. The member `avant` still holds the services
    // from before both, so the base TearDown restores the right ones.
    ReceptionCourrier_DefinirServices({Pop_RecupererMessages, Pop_SupprimerMessage, Pop_Quitter});
    parametre("Delai_messagerie", "10");
    parametre("SSL", "N");
  }
  void TearDown() override {
    // The client's connection is closed before the base fixture is torn down.
    Courrier_Deconnecter();
    ReceptionCourrier::TearDown();
  }
  // Sends the mails through the SMTP server, logging in with the test folder's credentials.
  void deposer(const ServeursCourrier& s, const std::vector<std::string>& mails) {
    // One SMTP session per mail, in list order. Delivery follows the envelope addresses fixed in
    // the script, not the mail's To header, so each mail reaches the same mailbox.
    for (std::size_t i = 0; i < mails.size(); ++i) {
      const std::string f = racine / ("depot" + std::to_string(i) + ".eml");
      ecrire_fichier(f, en_crlf(mails[i]));
      executer("python3 -c " +
               entre_apostrophes(
                   "import smtplib,sys\n"
                   "u,p=open(sys.argv[2]).read().split('\\n')[:2]\n"
                   "s=smtplib.SMTP('127.0.0.1',int(sys.argv[1]))\n"
                   "s.login(u,p)\n"
                   "s.sendmail('cpam@exemple.fr',['ps1@thelvane.test'],open(sys.argv[3],'rb').read())\n"
                   "s.quit()\n") +
               " " + std::to_string(s.port_smtp()) + " " +
               entre_apostrophes(serveurs_dossier / "dovecot/identifiants") + " " +
               entre_apostrophes(f));
    }
  }
  // Counts through a separate POP3 session. A POP3 server removes deleted mails only when the
  // session ends with QUIT, so the figure also shows that the reception closed its session
  // properly.
  int stat_pop(const ServeursCourrier& s) {
    std::string sortie;
    executer_commande("python3 -c " +
                          entre_apostrophes("import poplib,sys\n"
                                            "u,p=open(sys.argv[2]).read().split('\\n')[:2]\n"
                                            "c=poplib.POP3('127.0.0.1',int(sys.argv[1]))\n"
                                            "c.user(u); c.pass_(p)\n"
                                            "print(c.stat()[0]); c.quit()\n") +
                          " " + std::to_string(s.port_pop()) + " " +
                          entre_apostrophes(serveurs_dossier / "dovecot/identifiants"),
                      &sortie);
    return std::atoi(sortie.c_str());
  }
};

// The other practitioner's mail comes first here, so ours is number 2 on the server while its
// parts still start at File0001: skipped mails use up no part number.
TEST_F(ReceptionServeurs, returns_come_from_dovecot_byte_equal_and_another_practitioners_mail_stays) {
  ServeursCourrier s(serveurs_dossier.chemin(), "ps1@thelvane.test", "s3cr3t-Pw");
  ASSERT_TRUE(s.pret()) << s.journaux();
  parametre("POP_port", std::to_string(s.port_pop()).c_str());
  ASSERT_EQ(Courrier_Configurer(0, "localhost", "ps1@thelvane.test", "localhost",
                                "ps1@thelvane.test", "s3cr3t-Pw", "ps1@thelvane.test",
                                "s3cr3t-Pw"),
            0);
  ecrire_fichier(racine / "arl.bin", octets_retour(3));
  ecrire_fichier(racine / "rsp.bin", octets_retour(4));
  const std::string parts = R"("parts":[{"desc":"ARL","file":")" + (racine / "arl.bin") +
                            R"("},{"desc":"RSP","file":")" + (racine / "rsp.bin") + R"("}])";
  deposer(s, {mail(R"({"From":"cpam@exemple.fr","Subject":"KW/0000987654321/1",)" + parts + "}"),
              mail(R"({"From":"cpam@exemple.fr","Subject":"KW/0000123456789/1",)" + parts + "}")});
  // Makes sure both mails have arrived, so that the count of 1 at the end can only come from a
  // deletion.
  ASSERT_EQ(stat_pop(s), 2) << s.journaux();

  EXPECT_EQ(Messagerie_Recevoir(0, "0123456789", (rec() + "/File*").c_str()), 1) << s.journaux();
  EXPECT_TRUE(lire_fichier(rec() + "/File0001.arl") == octets_retour(3));
  EXPECT_TRUE(lire_fichier(rec() + "/File0002.rsp") == octets_retour(4));
  EXPECT_FALSE(existe(rec() + "/File0003.arl"));
  EXPECT_EQ(stat_pop(s), 1);  // the other practitioner's mail stays on the server
}


// A notice and a service message fetched from dovecot drive the sent lots: back to be sent
// again, then in persistent error at the second notice; the mailbox is empty afterwards.
TEST_F(ReceptionServeurs, a_notice_and_a_service_message_from_dovecot_unlock_their_lots) {
  // Two lots, each sent in its own file. The subjects differ in their last digit, 0930 for lot 007
  // and 0931 for lot 008, and this is how each returned mail finds its lot.
  construire(R"(date 202401150930
facture 000000012 FSE
facture 000000013 FSE
lot 007
  factures 000000012
lot 008
  factures 000000013
b2 01ER012
  lots 007
  envoi
  SMTP_Subject=KW/0000123456789/202401150930
b2 01ER013
  lots 008
  envoi
  SMTP_Subject=KW/0000123456789/202401150931
)");
  ServeursCourrier s(serveurs_dossier.chemin(), "ps1@thelvane.test", "s3cr3t-Pw");
  ASSERT_TRUE(s.pret()) << s.journaux();
  parametre("POP_port", std::to_string(s.port_pop()).c_str());
  ASSERT_EQ(Courrier_Configurer(0, "localhost", "ps1@thelvane.test", "localhost",
                                "ps1@thelvane.test", "s3cr3t-Pw", "ps1@thelvane.test",
                                "s3cr3t-Pw"),
            0);
  // Quotes the subject of lot 007's mail in its body; the service message below names lot 008's in
  // In-Reply-To.
  const std::string notice =
      "From: MAILER-DAEMON@exemple.fr\r\nTo: ps1@thelvane.test\r\n"
      "Subject: Undelivered Mail Returned to Sender\r\nContent-Type: text/plain\r\n\r\n"
      "The mail system: host unknown.\r\n\r\nTo: 199@199.01.rss.test\r\n"
      "Subject: KW/0000123456789/202401150930\r\n\r\n";
  const std::string service = mail(
      R"({"From":"service@exemple.fr","Subject":"CP/123456789/2",)"
      R"("In-Reply-To":"KW/0000123456789/202401150931",)"
      R"("parts":[{"desc":"SERVICE/REJET","data":"LIBELLE=Rejet\r\n"}]})");
  deposer(s, {notice, service});
  // Common start of the lot paths: adding "007.lot" gives File0007.lot.
  const std::string lot = lots() + "/File0";
  EXPECT_EQ(Messagerie_Recevoir(0, "0123456789", (rec() + "/File*").c_str()), 1) << s.journaux();
  EXPECT_EQ(stat_pop(s), 0);
  EXPECT_TRUE(existe(rec() + "/R00001.anr"));
  EXPECT_TRUE(existe(rec() + "/File0001.srv"));
  EXPECT_EQ(cle(rec() + "/Service", "MailError", "Code_rejet"), "2");
  // The reception only fills the Avis and Service lists; these two calls consume them and bring
  // the lots back to .lot.
  ASSERT_EQ(Touche_fichiers_avis(0), 0);
  ASSERT_EQ(Touche_fichiers_service(0), 0);
  EXPECT_TRUE(existe(lot + "007.lot"));
  EXPECT_TRUE(existe(lot + "008.lot"));
  EXPECT_EQ(cle(rec() + "/Service", "MailError", "Subject"), "");  // handled: cleared

  // Lot 007 sent again and returned again: a persistent error.
  ASSERT_EQ(std::rename((lot + "007.lot").c_str(), (lot + "007.lo_").c_str()), 0);
  deposer(s, {notice});
  EXPECT_EQ(Messagerie_Recevoir(0, "0123456789", (rec() + "/File*").c_str()), 1);
  ASSERT_EQ(Touche_fichiers_avis(0), 0);
  // The first notice merely made the lot ready to send again; the second one for the same lot
  // records the error.
  EXPECT_EQ(cle(hil("007"), "007", "Erreur"), "non remis");
  EXPECT_EQ(stat_pop(s), 0);
}

}  // namespace
