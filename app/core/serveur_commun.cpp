/*
 * Turns profile settings into a listening socket, then follows one client's request at a time
 * until it is whole or the client is dropped. lire_reglages fills a LimitesRequete and an Ecoute,
 * and ouvrir_ecoute opens the socket from the latter. The caller's loop then runs nouveau_client
 * first, requete_complete as bytes come and delai_restant_ms to learn how long it may wait. These
 * share the state in LimitesRequete: requete_complete computes echeance, delai_restant_ms enforces
 * it and abandonner records the drop. The functions at the end keep no state: they decide which
 * profile lines and which file paths a request may reach.
 */
#include "serveur_commun.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <typeinfo>

#include "chemins.h"
#include "dossier_application.h"
#include "dossiers.h"
#include "ecriture_profil_pair.h"
#include "profils.h"
#include "sockets_tcp.h"
#include "traces.h"

namespace thelvane::serveur {

namespace {

using Horloge = std::chrono::steady_clock;

// The listening address, resolved; when it is given and is not the loopback, the peers allowed.
std::string lire_adresse_et_pairs(LimitesRequete& limites, const char* section,
                                  const char* cle_adresse, const char* cle_clients,
                                  const char* profil, std::string* erreur) {
  const std::string valeur = Ini_LireCle(section, cle_adresse, "", profil);
  const std::optional<std::string> resolue = resoudre_adresse(valeur, erreur);
  const std::string adresse = resolue.value_or(std::string());
  // A failed resolution also leaves the address empty and the filter off; that opens nothing,
  // because ouvrir_ecoute refuses an Ecoute whose erreur is set.
  limites.filtrer_pairs = !adresse.empty() && adresse != kTcpAdresseBoucle;
  // Cleared before the early return, so that reading the settings again never keeps peers of an
  // earlier reading.
  limites.pairs.clear();
  if (!limites.filtrer_pairs) return adresse;
  std::string liste = Ini_LireCle(section, cle_clients, "", profil);
  for (char& c : liste)
    if (c == ';' || c == ',' || c == '\t') c = ' ';
  std::size_t debut = 0;
  while ((debut = liste.find_first_not_of(' ', debut)) != std::string::npos) {
    // For the last word fin is npos: substr then takes the rest of the text, and debut = npos
    // makes the next search fail, which ends the loop.
    const std::size_t fin = liste.find(' ', debut);
    const std::string a = liste.substr(debut, fin - debut);
    in_addr ip{};
    // Kept in network byte order, the form getpeername gives, so that pair_autorise compares the
    // two without converting.
    if (inet_pton(AF_INET, a.c_str(), &ip) == 1) limites.pairs.push_back(ip.s_addr);
    debut = fin;
  }
  return adresse;
}

int lire_delai_ms(const char* section, const char* cle, int32_t defaut_s, const char* profil) {
  // In 64 bits: a deadline of more than about 24 days in seconds would overflow once in
  // milliseconds; it is held at the longest wait a poll can be given.
  const int64_t delai_ms =
      static_cast<int64_t>(GetPrivateProfileInt(section, cle, defaut_s, profil)) * 1000;
  // A missing key comes back as defaut_s, so 30 gives 30000 either way; this line catches 0 and
  // negative values.
  if (delai_ms <= 0) return defaut_s * 1000;
  return static_cast<int>(std::min<int64_t>(delai_ms, INT_MAX));
}

uint64_t lire_taille_max(const char* section, const char* cle, uint64_t defaut,
                         const char* profil) {
  if (cle == nullptr) return defaut;
  // The key counts in kilobytes and the default in bytes: 16 MB is offered as 16384, and a setting
  // of 64 comes back as 65536 bytes.
  const uint64_t ko = GetPrivateProfileInt(section, cle, static_cast<int32_t>(defaut >> 10), profil);
  return ko == 0 ? defaut : ko << 10;
}

}  // namespace

std::optional<std::string> resoudre_adresse(const std::string& valeur, std::string* erreur) {
  std::string hote = valeur;
  while (!hote.empty() && (hote.back() == ' ' || hote.back() == '\t')) hote.pop_back();
  while (!hote.empty() && (hote.front() == ' ' || hote.front() == '\t')) hote.erase(0, 1);
  if (hote.empty()) return std::string();
  // The port is checked, then cut off and not returned: the server listens on the port of its own
  // key. "localhost:8080" therefore gives the same result as "localhost".
  if (const std::size_t deux_points = hote.find(':'); deux_points != std::string::npos) {
    const std::string port = hote.substr(deux_points + 1);
    // Five digits at most keep std::stoi within an int, so it cannot throw here; 70000 passes this
    // test and fails the range check that follows.
    const bool chiffres = !port.empty() && port.size() <= 5 &&
                          port.find_first_not_of("0123456789") == std::string::npos;
    if (!chiffres || std::stoi(port) > 65535) {
      if (erreur != nullptr) *erreur = "port illisible dans \"" + valeur + "\"";
      return std::nullopt;
    }
    hote.resize(deux_points);
  }
  in_addr ip{};
  if (inet_pton(AF_INET, hote.c_str(), &ip) == 1) return hote;
  addrinfo indices{};
  indices.ai_family = AF_INET;
  indices.ai_socktype = SOCK_STREAM;
  addrinfo* liste = nullptr;
  // ":8080" leaves no host once its port is cut. It is refused without a lookup, under a code that
  // still gives gai_strerror a text to report.
  const int code = hote.empty() ? EAI_NONAME : getaddrinfo(hote.c_str(), nullptr, &indices, &liste);
  if (code != 0 || liste == nullptr) {
    if (erreur != nullptr)
      *erreur = "adresse \"" + valeur + "\" introuvable (" + gai_strerror(code) + ")";
    if (liste != nullptr) freeaddrinfo(liste);
    return std::nullopt;
  }
  char texte[INET_ADDRSTRLEN] = {};
  // The cast holds because the hints asked for AF_INET alone, so the first result carries a
  // sockaddr_in.
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(liste->ai_addr)->sin_addr, texte,
            sizeof texte);
  freeaddrinfo(liste);
  return std::string(texte);
}

std::optional<Ecoute> lire_reglages(LimitesRequete& limites, const ClesServeur& cles,
                                    const char* profil) {
  const char* section = Ini_SectionParametres();
  // Returns before limites is touched: a server that is off keeps the limits it was built with.
  if (Ini_LireOuiNon(section, cles.marche, 0, profil) == 0) return std::nullopt;
  Ecoute ecoute;
  ecoute.port = static_cast<int>(GetPrivateProfileInt(section, cles.port, cles.port_defaut, profil));
  ecoute.adresse =
      lire_adresse_et_pairs(limites, section, cles.adresse, cles.clients, profil, &ecoute.erreur);
  // The key's name goes in front, so that the report says which setting to correct.
  if (!ecoute.erreur.empty())
    ecoute.erreur = std::string(cles.adresse) + " : " + ecoute.erreur;
  limites.delai_ms = lire_delai_ms(section, cles.delai, cles.delai_defaut_s, profil);
  limites.taille_max = lire_taille_max(section, cles.taille_ko, cles.taille_defaut, profil);
  return ecoute;
}

int ouvrir_ecoute(const Ecoute& ecoute, const char* serveur) {
  std::string probleme = ecoute.erreur;
  int socket = -1;
  if (probleme.empty()) {
    socket = TcpServeur_OuvrirAdresse(ecoute.adresse.c_str(), ecoute.port);
    if (socket < 0) {
      socket = -1;
      probleme = "ecoute impossible sur " +
                 (ecoute.adresse.empty() ? std::string(kTcpAdresseBoucle) : ecoute.adresse) +
                 ":" + std::to_string(ecoute.port);
    }
  }
  if (!probleme.empty()) {
    const std::string message = std::string(serveur) + " : " + probleme;
    // The message is passed as an argument and not as the format, since it quotes the setting and
    // a "%" in it would be taken for a conversion.
    Trace_Analyse("%s\n", message.c_str());
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
  }
  return socket;
}

void limites_pour_tests(LimitesRequete& limites, int delai_ms, uint64_t taille_max) {
  limites.delai_ms = delai_ms;
  limites.taille_max = taille_max;
  limites.filtrer_pairs = false;
}

bool connexion_en_attente(int ecoute) {
  // A zero timeout makes poll answer at once, so the caller's loop is never held here.
  pollfd p{ecoute, POLLIN, 0};
  return ecoute >= 0 && poll(&p, 1, 0) > 0;
}

// Refuses in doubt: a peer whose address cannot be read, or is not IPv4, is turned away, and an
// empty list lets nobody in while the filter is on.
bool pair_autorise(const LimitesRequete& limites, int socket) {
  if (!limites.filtrer_pairs) return true;
  sockaddr_in pair{};
  socklen_t taille = sizeof pair;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&pair), &taille) != 0 ||
      pair.sin_family != AF_INET) {
    return false;
  }
  for (in_addr_t a : limites.pairs) {
    if (a == pair.sin_addr.s_addr) return true;
  }
  return false;
}

void abandonner(LimitesRequete& limites, const char* serveur, int client, const char* raison) {
  Trace_Analyse("Client %s %d abandonne : %s\n", serveur, client, raison);
  // Shutting down leaves the descriptor number taken, so the system cannot give it to a new
  // connection while the loop still holds it for this client.
  shutdown(client, SHUT_RDWR);
  limites.requete_en_cours = false;
  limites.abandonne = true;
}

bool traiter_protege(LimitesRequete& limites, const char* serveur, int client,
                     std::string_view reponse_erreur, const std::function<void()>& traiter) {
  // Still valid after the catch blocks, when the exception is gone: a type name and a literal both
  // have static storage.
  const char* raison = nullptr;
  try {
    traiter();
    return true;
  } catch (const std::exception& erreur) {
    // The kind of fault only: a request may carry a card-holder code, which never reaches a trace.
    raison = typeid(erreur).name();
  } catch (...) {
    raison = "exception";
  }
  Trace_Analyse("Requete %s en erreur (%s)\n", serveur, raison);
  // The answer must go before abandonner, whose shutdown ends all sending. It is tried once
  // without waiting, and a partial or failed send is ignored; MSG_NOSIGNAL keeps a vanished peer
  // from raising SIGPIPE.
  if (client >= 0) {
    [[maybe_unused]] const ssize_t n =
        send(client, reponse_erreur.data(), reponse_erreur.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  abandonner(limites, serveur, client, "erreur interne");
  return false;
}

namespace {

bool poser_delai_envoi(const LimitesRequete& limites, int socket) {
  // Splits the deadline into seconds and microseconds: 1500 ms gives 1 s and 500000 µs. It must be
  // above zero, as a zero timeval means no send deadline at all.
  const timeval delai{limites.delai_ms / 1000, (limites.delai_ms % 1000) * 1000};
  return setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &delai, sizeof delai) == 0;
}

}  // namespace

// Call it once delai_ms has its final value, since the socket takes a copy. If the option cannot
// be set the flag stays false, and nouveau_client sets the deadline on each client instead.
void delai_envoi_sur_ecoute(LimitesRequete& limites, int ecoute) {
  limites.delai_envoi_ecoute = ecoute >= 0 && poser_delai_envoi(limites, ecoute);
}

void nouveau_client(LimitesRequete& limites, const char* serveur, int socket) {
  // The state is reset before the peer is checked: done afterwards, it would wipe out the drop
  // that abandonner has just recorded.
  limites.requete_en_cours = false;
  limites.abandonne = false;
  if (socket < 0) return;
  if (!limites.delai_envoi_ecoute) poser_delai_envoi(limites, socket);
  if (!pair_autorise(limites, socket)) abandonner(limites, serveur, socket, "adresse non autorisee");
}

// Call it when bytes have come, not on a timer: each call on an incomplete request restarts the
// silence delay from now. It only stores the deadline; the drop for lateness happens in
// delai_restant_ms.
bool requete_complete(LimitesRequete& limites, const char* serveur, int client,
                      const int32_t* longueur, const std::function<bool()>& complete,
                      uint64_t taille_max) {
  if (limites.abandonne) return false;
  const Horloge::time_point maintenant = Horloge::now();
  if (!limites.requete_en_cours) {
    limites.requete_en_cours = true;
    limites.debut = maintenant;
    limites.debut_suite = maintenant;
    // Without a head the request counts as past it from the start, with octets_tete at 0, so all
    // its bytes are measured at the body's rate.
    limites.tete_recue = !limites.avec_tete;
    limites.octets_tete = 0;
  }
  if (complete()) {
    limites.requete_en_cours = false;
    return true;
  }
  const uint64_t recus = *longueur > 0 ? static_cast<uint64_t>(*longueur) : 0;
  // The lower cap wins: a taille_max given for this request can tighten the server's cap but not
  // raise it.
  if (recus > std::min(taille_max, limites.taille_max)) {
    abandonner(limites, serveur, client, "requete trop longue");
    return false;
  }
  if (limites.avec_tete && !limites.tete_recue && recus > kTailleTeteMax) {
    abandonner(limites, serveur, client, "entete trop longue");
    return false;
  }
  // Called as bytes come. A client that stops sending is dropped when it has been silent the
  // deadline; one that sends, but too slowly to end its head in the deadline or to keep its body
  // at the minimal rate, is dropped too (a byte every half second would otherwise hold the
  // server for ever). A long request that keeps flowing (a file of a hundred megabytes) is
  // never cut for its length.
  const std::chrono::milliseconds delai(limites.delai_ms);
  // One second more for every kDebitMinimal bytes.
  const auto au_debit = [](uint64_t octets) {
    // 5000 bytes earn 10000 ms. The result is held at INT32_MAX before it becomes a duration, to
    // keep the sums on time points far from overflow.
    return std::chrono::milliseconds(
        std::min<uint64_t>(octets * 1000 / kDebitMinimal, static_cast<uint64_t>(INT32_MAX)));
  };
  Horloge::time_point echeance = maintenant + delai;
  if (!limites.tete_recue) {
    // With a long delai_ms, a head of 5000 bytes has 20 s + 10 s = 30 s from the first byte, and
    // one of 50000 bytes stops at the 40 s ceiling. With delai_ms at 600, 600 ms is the whole
    // allowance.
    const auto tete = std::min<std::chrono::milliseconds>(
        {delai, kDelaiTete + au_debit(recus), kDelaiTeteMax});
    echeance = std::min(echeance, limites.debut + tete);
  } else {
    // The test keeps the unsigned subtraction from wrapping if fewer bytes are counted than the
    // head was said to hold.
    const uint64_t suite = recus > limites.octets_tete ? recus - limites.octets_tete : 0;
    // Here delai_ms shortens only the fixed 20 s, and the bytes' allowance is added on top: a
    // command of 1000 bytes has 22 s under a long setting.
    echeance = std::min(echeance, limites.debut_suite + std::min<std::chrono::milliseconds>(
                                                            delai, kDelaiCorps) +
                                      au_debit(suite));
  }
  // The whole bound, whatever the rate.
  echeance = std::min(echeance, limites.debut + std::chrono::milliseconds(limites.delai_total_ms));
  limites.echeance = echeance;
  return false;
}

// Only the first call for a request counts, so a repeated one cannot push debut_suite later and
// lengthen the body's time. It leaves echeance alone: the body's bound applies when
// requete_complete next computes it.
void tete_recue(LimitesRequete& limites, uint64_t octets) {
  if (!limites.requete_en_cours || limites.tete_recue) return;
  limites.tete_recue = true;
  limites.octets_tete = octets;
  limites.debut_suite = Horloge::now();
}

int delai_restant_ms(LimitesRequete& limites, const char* serveur, int client) {
  // As a poll timeout, -1 means to wait without limit, which suits a client with no request under
  // way.
  if (limites.abandonne || !limites.requete_en_cours) return -1;
  const auto reste =
      std::chrono::duration_cast<std::chrono::milliseconds>(limites.echeance - Horloge::now());
  // The cast drops fractions, so less than one millisecond left already counts as late.
  if (reste.count() > 0) return static_cast<int>(std::min<int64_t>(reste.count(), INT32_MAX));
  abandonner(limites, serveur, client, "requete incomplete dans le delai");
  return 0;
}

bool cle_brouillee(std::string_view cle) { return cle_secrete(cle); }

bool fichier_profil(std::string_view chemin) {
  for (std::string_view extension : {".ini", ".par"}) {
    // The length is tested first because the view may be shorter than the extension, and the
    // pointer would then start before its text.
    if (chemin.size() >= extension.size() &&
        strncasecmp(chemin.data() + chemin.size() - extension.size(), extension.data(),
                    extension.size()) == 0)
      return true;
  }
  return false;
}

std::string sans_cles_brouillees(std::string_view contenu) {
  std::string reste;
  reste.reserve(contenu.size());
  while (!contenu.empty()) {
    // Lines end as the profile engine ends them (LF, CR or CR LF): a file of lone CRs is as
    // many keys to it, and must be as many lines here.
    std::size_t fin = contenu.find_first_of("\r\n");
    if (fin != std::string_view::npos && contenu[fin] == '\r' && fin + 1 < contenu.size() &&
        contenu[fin + 1] == '\n')
      ++fin;
    // The line keeps its own ending, so what is returned matches the source byte for byte apart
    // from the lines removed. It is never empty here, so each turn shortens contenu and the loop
    // ends.
    const std::string_view ligne =
        fin == std::string_view::npos ? contenu : contenu.substr(0, fin + 1);
    contenu.remove_prefix(ligne.size());
    // The search starts at the second character, so a leading "=" belongs to the key: "=a=b" gives
    // the key "=a".
    const std::size_t egal = ligne.find('=', 1);
    std::string_view cle =
        egal == std::string_view::npos ? std::string_view{} : ligne.substr(0, egal);
    while (!cle.empty() && (cle.back() == ' ' || cle.back() == '\t')) cle.remove_suffix(1);
    if (!cle_brouillee(cle)) reste.append(ligne);
  }
  return reste;
}
bool fichier_protege(const std::string& chemin) {
  // The name tests look at the last component alone and so hold in any folder; the profile and the
  // bundle are then compared by path.
  const std::size_t barre = chemin.rfind('/');
  const std::string nom = barre == std::string::npos ? chemin : chemin.substr(barre + 1);
  if (nom == "Lock" || nom.starts_with("Lock_") || strcasecmp(nom.c_str(), "thelvaneshow") == 0 ||
      strcasecmp(nom.c_str(), "thelvanehide") == 0 || fichier_de_la_pratique(nom))
    return true;
  using thelvane::runtime::chemin_sous;
  if (chemin_sous(Chemin_ProfilPrincipal(), chemin)) return true;
  char bundle[1024] = {};
  Chemin_Bundle(bundle, sizeof bundle);
  std::string b = bundle;
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  // Without a bundle path there is nothing to compare, and the test is skipped.
  return !b.empty() && chemin_sous(b, chemin);
}

bool reste_dans_son_dossier(const std::string& chemin) {
  return thelvane::runtime::chemin_dans_son_dossier(chemin);
}

std::optional<std::string> chemin_confine(const std::string& dossier, std::string_view nom) {
  // A NUL is refused first because the next check reads a C string: it would judge only what comes
  // before the NUL, while the joined path would hold the whole name.
  if (dossier.empty() || nom.empty() || nom.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string n(nom);
  if (Chemin_NomLitteral(n.c_str()) == 0) return std::nullopt;
  std::string chemin = dossier + "/" + n;
  // A bare name can still be a link, so the joined path is checked as well before it is handed
  // out.
  if (!thelvane::runtime::chemin_sous(dossier, chemin)) return std::nullopt;
  return chemin;
}

}  // namespace thelvane::serveur
