// The SMTP and POP3 client. Process-wide state (the settings the transfer gave, the open
// connection, the reply being read) lives in one struct.
//
// What is read from the server is never trusted to come whole: each checking function sees
// every reception of its command and asks for more until the reply is complete, and a RETR
// answer is written to its file as it comes, holding back only the last three bytes, which
// may be the ".\r\n" of the terminator.
#include "client_courrier.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "chemins.h"
#include "client_tls.h"
#include "encodages.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "retour_dialogue.h"
#include "sockets_tcp.h"

namespace {

constexpr const char* kParametres = "Param\xE8tres";
constexpr const char* kRecu = "Re\xE7u: ";
constexpr int32_t kTailleReception = 4096;
constexpr int32_t kDelaiDefaut = 60;
constexpr int32_t kMaxMessages = 32767;
// A reply line, as the protocols bound it (512 octets with its CRLF); an SMTP reply of many
// continuation lines, at most this many bytes in all.
constexpr std::size_t kLigneMax = 512;
constexpr std::size_t kReponseSmtpMax = 128 * kLigneMax;
// The largest mail taken, in kilobytes (setting `Taille_max_courrier`).
constexpr uint64_t kTailleMaxCourrierKo = 32 * 1024;
// An exchange that carries bytes (the mail sent, the mail fetched) gets a second more of its
// deadline for each 8 KB of them, the slowest rate a line may give.
constexpr uint64_t kOctetsParSeconde = 8 * 1024;
constexpr std::size_t kPlaceTexte = 63;
constexpr std::size_t kPlaceMotDePasse = 31;
constexpr std::size_t kPlaceErreur = 79;
constexpr std::size_t kOctetsParLigne = 45;
// The longest a wait for the server goes without looking at the end of the run.
constexpr int64_t kTrancheMs = 1000;

// The transport chosen at each connection by key SSL.
struct Transport {
  uint16_t (*connecter)(const char* hote, int port);
  uint16_t (*envoyer)(const void* octets, int64_t longueur);
  uint16_t (*attendre)(int secondes);
  uint16_t (*recevoir)(void* tampon, int32_t taille, int32_t* nombre);
  uint16_t (*fermer)();
};

uint16_t tls_connecter(const char* hote, int port);

constexpr Transport kTransportTcp{TcpClient_Connecter, TcpClient_Envoyer, TcpClient_Attendre,
                                  TcpClient_RecevoirBloc, TcpClient_Fermer};
constexpr Transport kTransportTls{tls_connecter, TlsClient_Envoyer, TlsClient_Attendre,
                                  TlsClient_Lire, TlsClient_Fermer};

// The RETR or LIST answer in progress.
struct Retrait {
  FILE* fichier = nullptr;
  bool statut_lu = false;
  uint64_t octets = 0;  // body bytes received
  std::string retenu;  // body bytes not yet written: at most the last three
  std::string fin;     // the last five bytes received for the command
  std::string statut;  // the status line, for the trace
  std::string debut_corps;  // the first four bytes after the status line
};

struct EtatCourrier {
  std::string serveur_smtp, expediteur, serveur_pop, login_pop, mot_de_passe_pop, login_esmtp,
      mot_de_passe_esmtp;
  bool configure = false;
  int32_t connexion = -1;
  bool accueil_attendu = false;
  Transport transport = kTransportTcp;
  std::string reponse;  // the reply of the current command, as far as it was read
  std::size_t longueur_ligne = 0;  // bytes of the reply's current line so far
  Retrait retrait;
  int32_t nombre_messages = 0;
  uint64_t taille_liste = 0;  // the size the server gave for the mail (LIST n)
  uint64_t taille_max = kTailleMaxCourrierKo * 1024;
  // The current exchange ends by this time (a greeting, a command and its whole reply), in
  // milliseconds of TcpClient_HorlogeMs.
  int64_t echeance_ms = 0;
  std::vector<std::string> lignes_secretes;  // the AUTH LOGIN lines of the session under way
  void (*sur_acceptation)() = nullptr;       // called once the server has taken a mail
};

EtatCourrier& etat() {
  static EtatCourrier e;
  return e;
}

void effacer(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

std::string borne(const char* texte, std::size_t place) {
  std::string s = texte ? texte : "";
  if (s.size() > place) s.resize(place);
  return s;
}

const char* profil() { return Chemin_ProfilPrincipal(); }

bool avec_tls() {
  char v[8] = {};
  GetPrivateProfileString(kParametres, "SSL", "N", v, sizeof v, profil());
  return v[0] == 'O' || v[0] == 'o';
}

int delai() {
  const uint32_t d = GetPrivateProfileInt(kParametres, "Delai_messagerie", kDelaiDefaut, profil());
  return d == 0 || d > 3600 ? kDelaiDefaut : static_cast<int>(d);
}

uint64_t taille_max_courrier() {
  const uint64_t ko =
      GetPrivateProfileInt(kParametres, "Taille_max_courrier",
                           static_cast<int32_t>(kTailleMaxCourrierKo), profil());
  return (ko == 0 ? kTailleMaxCourrierKo : ko) * 1024;
}

// Starts an exchange that carries `volume` bytes: its deadline, counted from now; the client
// socket's sends end by it too.
void debuter_echange(uint64_t volume) {
  EtatCourrier& e = etat();
  const auto secondes = static_cast<int64_t>(delai()) +
                        static_cast<int64_t>(std::min<uint64_t>(volume / kOctetsParSeconde, 86400));
  e.echeance_ms = TcpClient_HorlogeMs() + secondes * 1000;
  TcpClient_DefinirEcheanceEnvoi(e.echeance_ms);
  // Over TLS a single read or send waits inside a record: it ends by the same deadline.
  TlsClient_DefinirEcheance(e.echeance_ms);
}

void finir_echange() {
  TcpClient_DefinirEcheanceEnvoi(0);
  TlsClient_DefinirEcheance(0);
}

uint16_t tls_connecter(const char* hote, int port) {
  char racines[256] = {};
  GetPrivateProfileString(kParametres, "Rootcert_messagerie", "", racines, sizeof racines,
                          profil());
  const std::string fichier = QelcomClient_FichierRacines(racines);
  if (fichier.empty()) return 5;
  QelcomClient_DefinirRacines(fichier);
  // The handshake is an exchange of its own, held to the same deadline.
  TlsClient_DefinirEcheance(TcpClient_HorlogeMs() + static_cast<int64_t>(delai()) * 1000);
  const uint16_t r = TlsClient_OuvrirConnecter(hote, port);
  TlsClient_DefinirEcheance(0);
  return r;
}

bool texte_sur_une_ligne(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void tracer(std::string_view commande, std::string_view reponse) {
  std::string t = "\nMessage: ";
  t += Courrier_CommandeTracee(commande);
  t += kRecu;
  t.append(reponse);
  Fen_AjouterChaine(Fen_Trace(), t.c_str());
}

// A profile value is one line: the line ends of the command and the reply are left out (the
// profile engine refuses a value holding CR or LF, which would then write nothing).
std::string coupe_erreur(std::string_view texte) {
  while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\r')) texte.remove_suffix(1);
  std::string ligne(texte);
  for (char& c : ligne)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  texte = ligne;
  if (texte.size() <= kPlaceErreur) return std::string(texte);
  return std::string(texte.substr(0, kPlaceErreur - 3)) + "...";
}

int32_t connecter(const char* hote, const char* cle_port, int port_tls, int port_clair,
                  int32_t* connexion) {
  EtatCourrier& e = etat();
  e.transport = avec_tls() ? kTransportTls : kTransportTcp;
  const int defaut = e.transport.connecter == kTransportTls.connecter ? port_tls : port_clair;
  const int port = static_cast<int>(GetPrivateProfileInt(kParametres, cle_port, defaut, profil()));
  int32_t r = e.transport.connecter(hote, port);
  if (r == 2 || r == 3 || r == 4) ++r;
  if (r == 0) {
    e.connexion = 1;
    e.accueil_attendu = true;
    if (connexion) *connexion = 1;
  }
  return r;
}

// One reception (at most 4096 bytes) before the exchange's deadline: its bytes, or false. A peer
// that drips bytes does not push the deadline back.
//
// The wait goes by slices of at most a second, and the end of the application's run (a quit
// request, SIGTERM) is looked at before each: a server that stalls cannot hold the program
// that is asked to end until the exchange's deadline. Over TLS a read that stopped at the end
// of its slice inside a record goes on where it stopped (the TLS layer keeps what came of it).
bool recevoir(std::string* morceau) {
  EtatCourrier& e = etat();
  const bool tls = e.transport.recevoir == kTransportTls.recevoir;
  char tampon[kTailleReception];
  for (;;) {
    if (e.connexion < 0 || RetourDialogue_Ferme()) return false;
    const int64_t reste = e.echeance_ms - TcpClient_HorlogeMs();
    if (reste <= 0) return false;
    if (e.transport.attendre(1) != 1) continue;
    const int64_t tranche = TcpClient_HorlogeMs() + std::min<int64_t>(reste, kTrancheMs);
    if (tls) TlsClient_DefinirEcheance(tranche);
    int32_t n = 0;
    const uint16_t r = e.transport.recevoir(tampon, sizeof tampon, &n);
    if (tls) TlsClient_DefinirEcheance(e.echeance_ms);
    if (r == 0 && n > 0) {
      morceau->assign(tampon, static_cast<std::size_t>(n));
      return true;
    }
    // A closed connection or a failed read ends the exchange; only a TLS read cut by its slice
    // is taken up again.
    if (r == 0 || !tls || TcpClient_HorlogeMs() < tranche) return false;
  }
}

// The size of "+OK <number> <size>" (LIST of one mail), in octets; UINT64_MAX when it cannot be
// read or does not fit: such a mail counts as too large.
uint64_t taille_annoncee(std::string_view ligne) {
  std::size_t p = 3;
  const auto blancs = [&] {
    while (p < ligne.size() && ligne[p] == ' ') ++p;
  };
  const auto chiffres = [&] {
    const std::size_t d = p;
    while (p < ligne.size() && ligne[p] >= '0' && ligne[p] <= '9') ++p;
    return ligne.substr(d, p - d);
  };
  blancs();
  if (chiffres().empty()) return UINT64_MAX;
  blancs();
  const std::string_view taille = chiffres();
  if (taille.empty() || taille.size() > 18) return UINT64_MAX;
  uint64_t n = 0;
  for (char c : taille) n = n * 10 + static_cast<uint64_t>(c - '0');
  return n;
}

// Counts the bytes of the reply's lines as they come: false once a line is longer than the
// protocols allow.
bool lignes_bornees(std::string_view morceau) {
  std::size_t& n = etat().longueur_ligne;
  for (char c : morceau) {
    if (c == '\n') {
      n = 0;
    } else if (++n > kLigneMax) {
      return false;
    }
  }
  return true;
}

// The current RETR's bytes after its status line: written as they come, the last three held.
void retenir_corps(Retrait& r, std::string_view octets) {
  r.retenu.append(octets);
  if (r.retenu.size() > 3) {
    const std::size_t n = r.retenu.size() - 3;
    if (r.fichier) std::fwrite(r.retenu.data(), 1, n, r.fichier);
    r.retenu.erase(0, n);
  }
}

bool commande_est(std::string_view commande, std::string_view mot) {
  return commande.substr(0, mot.size()) == mot;
}

int32_t verifier_retrait(std::string_view commande, std::string_view morceau) {
  Retrait& r = etat().retrait;
  r.fin.append(morceau);
  if (r.fin.size() > 5) r.fin.erase(0, r.fin.size() - 5);
  std::string_view corps = morceau;
  std::string reste;
  if (!r.statut_lu) {
    std::string& debut = etat().reponse;
    debut.append(morceau);
    const std::size_t lf = debut.find('\n');
    // The status line is bounded; the body after it by the mail's size.
    const std::size_t fin_statut = lf == std::string::npos ? debut.size() : lf;
    if (fin_statut > kLigneMax) return kVerifDepassement;
    if (lf == std::string::npos) return kVerifLireEncore;
    if (debut.rfind("-ERR", 0) == 0) return kVerifRefus;
    r.statut_lu = true;
    r.statut = debut.substr(0, lf + 1);
    reste = debut.substr(lf + 1);
    debut.clear();
    corps = reste;
  }
  r.octets += corps.size();
  if (r.octets > etat().taille_max) return kVerifDepassement;
  if (r.debut_corps.size() < 4) r.debut_corps.append(corps.substr(0, 4 - r.debut_corps.size()));
  if (commande_est(commande, "RETR")) retenir_corps(r, corps);
  // The terminator ends the data, or is the whole of it (an empty answer: the status line's
  // own line end counts as the "\r\n" before the dot).
  if (r.fin == "\r\n.\r\n" || r.debut_corps == ".\r\n") {
    // The ".\r\n" held back is the terminator; the "\r\n" before it was written.
    r.retenu.clear();
    return kVerifSuivante;
  }
  return kVerifLireEncore;
}

}  // namespace

uint64_t Pop_TailleListe(std::string_view ligne) { return taille_annoncee(ligne); }

std::size_t Smtp_LongueurReponse(std::string_view texte) {
  std::size_t debut = 0;
  while (debut < texte.size()) {
    const std::size_t lf = texte.find('\n', debut);
    if (lf == std::string_view::npos) return 0;
    const std::string_view ligne = texte.substr(debut, lf - debut);
    // A continuation line has '-' after its three digits; any other line ends the reply.
    if (!(ligne.size() >= 4 && ligne[3] == '-')) return lf + 1;
    debut = lf + 1;
  }
  return 0;
}

std::string Courrier_CommandeTracee(std::string_view commande) {
  if (commande_est(commande, "PASS ")) return "PASS ****\r\n";
  if (commande_est(commande, "AUTH PLAIN ")) return "AUTH PLAIN ****\r\n";
  // The lines that answer AUTH LOGIN's prompts are the credentials themselves.
  for (const std::string& secrete : etat().lignes_secretes)
    if (commande == secrete) return "****\r\n";
  return std::string(commande);
}

void Courrier_DebutReponse(FILE* fichier) {
  EtatCourrier& e = etat();
  e.reponse.clear();
  e.longueur_ligne = 0;
  e.retrait.octets = 0;
  e.retrait.fichier = fichier;
  e.retrait.statut_lu = false;
  e.retrait.retenu.clear();
  e.retrait.fin.clear();
  e.retrait.statut.clear();
  e.retrait.debut_corps.clear();
}

int32_t Courrier_Configurer(int64_t, const char* serveur_smtp, const char* expediteur,
                            const char* serveur_pop, const char* login_pop,
                            const char* mot_de_passe_pop, const char* login_esmtp,
                            const char* mot_de_passe_esmtp) {
  auto vide = [](const char* t) { return t == nullptr || *t == '\0'; };
  if (vide(serveur_smtp) || vide(expediteur) || vide(serveur_pop) || vide(login_pop) ||
      vide(mot_de_passe_pop))
    return kCourrierParametres;
  EtatCourrier& e = etat();
  effacer(e.mot_de_passe_pop);
  effacer(e.mot_de_passe_esmtp);
  e.serveur_smtp = borne(serveur_smtp, kPlaceTexte);
  e.expediteur = borne(expediteur, kPlaceTexte);
  e.serveur_pop = borne(serveur_pop, kPlaceTexte);
  e.login_pop = borne(login_pop, kPlaceTexte);
  e.mot_de_passe_pop = borne(mot_de_passe_pop, kPlaceMotDePasse);
  e.login_esmtp = borne(login_esmtp, kPlaceTexte);
  e.mot_de_passe_esmtp = borne(mot_de_passe_esmtp, kPlaceMotDePasse);
  e.configure = true;
  e.connexion = -1;
  return kCourrierOk;
}

int32_t Courrier_Deconnecter() {
  Courrier_FermerConnexion(etat().connexion);
  return kCourrierOk;
}

int32_t Courrier_ConnecterSmtp(const char* hote, int32_t* connexion) {
  return connecter(hote, "SMTP_port", 465, 25, connexion);
}

int32_t Courrier_ConnecterPop(const char* hote, int32_t* connexion) {
  return connecter(hote, "POP_port", 995, 110, connexion);
}

void Courrier_FermerConnexion(int32_t connexion) {
  EtatCourrier& e = etat();
  if (connexion < 0 || e.connexion < 0) return;
  e.transport.fermer();
  e.connexion = -1;
  e.accueil_attendu = false;
}

namespace {

// One exchange: the command sent (none for the greeting) and its reply read to its end, all by
// the exchange's deadline. The code of its outcome; a failed send or reception, or a reply past
// its bounds, leaves the stream out of step: the connection is closed at once, and nothing more
// (not even QUIT) is said on it.
int32_t echanger(const char* commande, int32_t index, Courrier_Verification verification) {
  EtatCourrier& e = etat();
  const std::size_t longueur = commande == nullptr ? 0 : std::strlen(commande);
  const bool retr = commande != nullptr && commande_est(commande, "RETR");
  debuter_echange(longueur + (retr ? e.taille_liste : 0));
  int32_t code = kCourrierOk;
  if (RetourDialogue_Ferme()) {
    // The run is ending: nothing more is said, the exchange fails as a silent server's would.
    code = kCourrierReception;
  } else if (commande != nullptr &&
             e.transport.envoyer(commande, static_cast<int64_t>(longueur)) != 0) {
    code = kCourrierEnvoi;
  } else {
    Courrier_DebutReponse(e.retrait.fichier);
    std::string morceau;
    int32_t v = kVerifLireEncore;
    while (v == kVerifLireEncore) {
      if (!recevoir(&morceau)) {
        v = kVerifDepassement;
        break;
      }
      v = verification(commande == nullptr ? "" : commande, index, morceau.c_str(),
                       static_cast<int32_t>(morceau.size()));
    }
    if (v == kVerifDepassement) code = kCourrierReception;
    if (v == kVerifRefus) code = kCourrierRefus;
    if (v == kVerifLoginRefuse) code = kCourrierLoginRefuse;
    if (v == kVerifMotDePasseRefuse) code = kCourrierMotDePasseRefuse;
  }
  finir_echange();
  if (code == kCourrierEnvoi || code == kCourrierReception) Courrier_FermerConnexion(e.connexion);
  return code;
}

}  // namespace

int32_t Courrier_Dialoguer(int32_t connexion, const char* const* commandes,
                           Courrier_Verification verification) {
  EtatCourrier& e = etat();
  if (connexion < 0 || e.connexion < 0) return kCourrierReception;
  if (e.accueil_attendu) {
    e.accueil_attendu = false;
    const int32_t code = echanger(nullptr, -1, verification);
    if (code != kCourrierOk) return code == kCourrierReception ? code : kCourrierRefus;
  }
  for (int32_t i = 0; commandes[i] != nullptr; ++i) {
    const int32_t code = echanger(commandes[i], i, verification);
    if (code != kCourrierOk) return code;
  }
  return kCourrierOk;
}

int32_t Smtp_VerifierReponse(const char* commande, int32_t, const char* reponse,
                             int32_t longueur) {
  std::string& r = etat().reponse;
  const std::string_view morceau(reponse, static_cast<std::size_t>(longueur < 0 ? 0 : longueur));
  // A reply line past the protocol's bound, or a reply of continuation lines without end, is
  // no reply: the exchange fails before it holds more.
  if (!lignes_bornees(morceau) || r.size() + morceau.size() > kReponseSmtpMax)
    return kVerifDepassement;
  r.append(morceau);
  if (Smtp_LongueurReponse(r) == 0) return kVerifLireEncore;
  tracer(commande, r);
  if (!r.empty() && (r[0] == '4' || r[0] == '5')) {
    const std::string tracee = Courrier_CommandeTracee(commande);
    WritePrivateProfileString("Error", "Message_SMTP", coupe_erreur(tracee).c_str(), profil());
    WritePrivateProfileString("Error", "Reponse_SMTP", coupe_erreur(r).c_str(), profil());
    Ini_ViderSiModifie(profil());
    return kVerifRefus;
  }
  return kVerifSuivante;
}

int32_t Pop_VerifierReponse(const char* commande, int32_t, const char* reponse,
                            int32_t longueur) {
  const std::string_view c = commande ? commande : "";
  const std::string_view morceau(reponse, static_cast<std::size_t>(longueur < 0 ? 0 : longueur));
  EtatCourrier& e = etat();
  // RETR and a LIST of the whole mailbox answer several lines; LIST of one mail answers one.
  if (commande_est(c, "RETR") || c == "LIST\r\n") {
    const bool premiere = !e.retrait.statut_lu;
    const int32_t v = verifier_retrait(c, morceau);
    if (premiere && e.retrait.statut_lu) tracer(c, e.retrait.statut);
    if (v == kVerifRefus) tracer(c, e.reponse);
    return v;
  }
  // A status line, bounded as the protocol bounds it; what may follow it is not kept.
  e.reponse.append(morceau.substr(0, kLigneMax + 1));
  const std::size_t lf = e.reponse.find('\n');
  if ((lf == std::string::npos ? e.reponse.size() : lf) > kLigneMax) return kVerifDepassement;
  if (lf == std::string::npos) return kVerifLireEncore;
  e.reponse.resize(lf + 1);
  tracer(c, e.reponse);
  if (e.reponse.rfind("-ERR", 0) == 0) {
    if (commande_est(c, "USER")) return kVerifLoginRefuse;
    if (commande_est(c, "PASS")) return kVerifMotDePasseRefuse;
    return kVerifRefus;
  }
  if (commande_est(c, "STAT") && e.reponse.rfind("+OK", 0) == 0) {
    std::size_t p = 3;
    while (p < e.reponse.size() && e.reponse[p] == ' ') ++p;
    const long n = std::strtol(e.reponse.c_str() + p, nullptr, 10);
    e.nombre_messages = n < 0 ? 0 : (n > kMaxMessages ? kMaxMessages : static_cast<int32_t>(n));
  }
  if (commande_est(c, "LIST ") && e.reponse.rfind("+OK", 0) == 0) {
    e.taille_liste = taille_annoncee(e.reponse);
  }
  return kVerifSuivante;
}

void Smtp_DefinirSurAcceptation(void (*sur_acceptation)()) {
  etat().sur_acceptation = sur_acceptation;
}

int32_t Smtp_EnvoyerFichier(const char* destinataire, const char* sujet, const char* chemin,
                            const char* type_contenu, const char* description) {
  try {
    EtatCourrier& e = etat();
    if (!e.configure || destinataire == nullptr || sujet == nullptr || chemin == nullptr)
      return kCourrierParametres;
    const std::string_view vchemin(chemin);
    const std::size_t barre = vchemin.rfind('/');
    const std::string nom(barre == std::string_view::npos ? vchemin : vchemin.substr(barre + 1));
    // A CR, LF or NUL would end a header line early and let the rest pass as headers or
    // commands of the peer's.
    if (!texte_sur_une_ligne(destinataire) || !texte_sur_une_ligne(sujet) ||
        !texte_sur_une_ligne(nom) || (description && !texte_sur_une_ligne(description)) ||
        (type_contenu && !texte_sur_une_ligne(type_contenu)))
      return kCourrierParametres;

    FILE* f = std::fopen(chemin, "rb");
    if (f == nullptr) return kCourrierEnvoi;
    std::string contenu;
    char bloc[65536];
    std::size_t n;
    while ((n = std::fread(bloc, 1, sizeof bloc, f)) > 0) contenu.append(bloc, n);
    const bool erreur = std::ferror(f) != 0;
    std::fclose(f);
    if (erreur) return kCourrierEnvoi;

    const uint32_t auth = GetPrivateProfileInt(kParametres, "SMTP_auth", 1, profil());
    const bool esmtp = !e.login_esmtp.empty() && !e.mot_de_passe_esmtp.empty();
    const std::size_t arobase = e.expediteur.find('@');
    std::string accueil = (esmtp ? "EHLO " : "HELO ") +
                          (arobase == std::string::npos ? std::string()
                                                        : e.expediteur.substr(arobase + 1));
    for (char& ch : accueil) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    accueil += "\r\n";

    auto base64 = [](std::string_view octets) {
      std::string s(4 * ((octets.size() + 2) / 3) + 1, '\0');
      Base64_Encoder(s.data(), octets.data(), octets.size());
      s.resize(std::strlen(s.c_str()));
      return s;
    };
    std::vector<std::string> lignes;
    lignes.push_back(accueil);
    if (esmtp) {
      if (auth == 1) {
        lignes.push_back("AUTH LOGIN\r\n");
        lignes.push_back(base64(e.login_esmtp) + "\r\n");
        lignes.push_back(base64(e.mot_de_passe_esmtp) + "\r\n");
        e.lignes_secretes = {lignes[lignes.size() - 2], lignes.back()};
      } else {
        std::string plain = e.login_esmtp;
        plain.push_back('\0');
        plain += e.login_esmtp;
        plain.push_back('\0');
        plain += e.mot_de_passe_esmtp;
        lignes.push_back("AUTH PLAIN " + base64(plain) + "\r\n");
        effacer(plain);
      }
    }
    lignes.push_back("MAIL FROM:<" + e.expediteur + ">\r\n");
    lignes.push_back("RCPT TO:<" + std::string(destinataire) + ">\r\n");
    lignes.push_back("DATA\r\n");

    std::string message;
    message.reserve(contenu.size() + contenu.size() / 2 + 1024);
    message += "From: " + e.expediteur + "\r\n";
    message += "To: " + std::string(destinataire) + "\r\n";
    message += "Subject: " + std::string(sujet) + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "X-Mailer: Durize-Vivore\r\n";
    message += "Content-Transfer-Encoding: base64\r\n";
    message += "Content-Description: " + std::string(description ? description : "") + "\r\n";
    message += "Content-Disposition: attachment; filename=" + nom + "\r\n";
    message += "Content-Type: " + std::string(type_contenu ? type_contenu : "") + "; name=" + nom +
               "\r\n";
    message += "\r\n";
    for (std::size_t p = 0; p < contenu.size(); p += kOctetsParLigne) {
      message += base64(std::string_view(contenu).substr(p, kOctetsParLigne));
      message += "\r\n";
    }
    message += "\r\n.\r\n";
    lignes.push_back(std::move(message));

    std::vector<const char*> commandes;
    for (const auto& l : lignes) commandes.push_back(l.c_str());
    commandes.push_back(nullptr);

    int32_t connexion = -1;
    int32_t r = Courrier_ConnecterSmtp(e.serveur_smtp.c_str(), &connexion);
    if (r == 3 || r == 5) r = kCourrierSmtpInjoignable;
    if (r == 0) r = Courrier_Dialoguer(connexion, commandes.data(), Smtp_VerifierReponse);
    if (r == 0) {
      // The server took the mail with its answer to the data: the file is sent. It is noted
      // before the session's end, and a server silent or failing on QUIT no longer makes a
      // sent file go a second time.
      if (e.sur_acceptation != nullptr) e.sur_acceptation();
      const char* fin[] = {"QUIT\r\n", nullptr};
      Courrier_Dialoguer(connexion, fin, Smtp_VerifierReponse);
    }
    Courrier_FermerConnexion(etat().connexion);
    for (auto& l : lignes) effacer(l);
    for (auto& l : e.lignes_secretes) effacer(l);
    e.lignes_secretes.clear();
    return r;
  } catch (const std::exception&) {
    Courrier_FermerConnexion(etat().connexion);
    for (auto& l : etat().lignes_secretes) effacer(l);
    etat().lignes_secretes.clear();
    return kCourrierEnvoi;
  }
}

namespace {

// One mail fetched into `fichier`: its size asked first, then RETR into a temporary file beside
// it (0600), which takes the name only once the mail is whole. 0 (also for a mail left on the
// server for its size), or the code of the failure, nothing left behind.
int32_t recuperer_un(int32_t i, const std::string& fichier) {
  EtatCourrier& e = etat();
  const std::string liste = "LIST " + std::to_string(i) + "\r\n";
  const char* une_liste[] = {liste.c_str(), nullptr};
  e.taille_liste = UINT64_MAX;
  int32_t r = Courrier_Dialoguer(e.connexion, une_liste, Pop_VerifierReponse);
  if (r != 0) return r;
  if (e.taille_liste > e.taille_max) {
    char texte[160];
    std::snprintf(texte, sizeof texte, "\nCourrier %d trop volumineux, laiss\xE9 sur le serveur",
                  static_cast<int>(i));
    Fen_AjouterChaine(Fen_Trace(), texte);
    return kCourrierOk;
  }
  std::string modele = fichier + ".XXXXXX";
  const int fd = ::mkstemp(modele.data());
  if (fd < 0) return kCourrierEnvoi;
  FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    ::close(fd);
    ::unlink(modele.c_str());
    return kCourrierEnvoi;
  }
  e.retrait = Retrait{};
  e.retrait.fichier = f;
  const std::string retr = "RETR " + std::to_string(i) + "\r\n";
  const char* une[] = {retr.c_str(), nullptr};
  r = Courrier_Dialoguer(e.connexion, une, Pop_VerifierReponse);
  e.retrait.fichier = nullptr;
  const bool ecrit = std::fflush(f) == 0 && std::ferror(f) == 0;
  std::fclose(f);
  if (r == 0 && !ecrit) r = kCourrierEnvoi;
  if (r == 0 && std::rename(modele.c_str(), fichier.c_str()) != 0) r = kCourrierEnvoi;
  if (r != 0) ::unlink(modele.c_str());
  e.taille_liste = 0;
  return r;
}

}  // namespace

int32_t Pop_RecupererMessages(const char* dossier, const char* prefixe, int64_t,
                              int32_t* nombre) {
  try {
    EtatCourrier& e = etat();
    if (nombre) *nombre = 0;
    if (!e.configure) return kCourrierParametres;
    e.nombre_messages = 0;
    e.taille_max = taille_max_courrier();
    std::string user = "USER " + e.login_pop + "\r\n";
    std::string pass = "PASS " + e.mot_de_passe_pop + "\r\n";
    const char* commandes[] = {user.c_str(), pass.c_str(), "STAT\r\n", nullptr};
    int32_t connexion = -1;
    int32_t r = Courrier_ConnecterPop(e.serveur_pop.c_str(), &connexion);
    if (r == 3 || r == 5) r = kCourrierPopInjoignable;
    if (r == 0) r = Courrier_Dialoguer(connexion, commandes, Pop_VerifierReponse);
    effacer(pass);
    const int32_t total = r == 0 ? e.nombre_messages : 0;
    // After a failure nothing more is asked, and no file is made for the mails not fetched.
    for (int32_t i = 1; i <= total && r == 0; ++i) {
      char nom[16];
      std::snprintf(nom, sizeof nom, "%05d", i);
      const std::string fichier = std::string(dossier ? dossier : "") + (prefixe ? prefixe : "") +
                                  nom + ".txt";
      r = recuperer_un(i, fichier);
    }
    if (nombre) *nombre = total;
    return r;
  } catch (const std::exception&) {
    return kCourrierReception;
  }
}

int32_t Pop_SupprimerMessage(int64_t, int32_t numero) {
  EtatCourrier& e = etat();
  if (e.connexion < 0) return kCourrierOk;
  const std::string dele = "DELE " + std::to_string(numero) + "\r\n";
  const char* une[] = {dele.c_str(), nullptr};
  return Courrier_Dialoguer(e.connexion, une, Pop_VerifierReponse);
}

int32_t Pop_Quitter() {
  EtatCourrier& e = etat();
  if (e.connexion >= 0) {
    const char* une[] = {"QUIT\r\n", nullptr};
    Courrier_Dialoguer(e.connexion, une, Pop_VerifierReponse);
  }
  Courrier_FermerConnexion(e.connexion);
  return kCourrierOk;
}
