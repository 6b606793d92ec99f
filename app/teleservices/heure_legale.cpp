// French legal time from the time-zone database, and the date forms of the answers.
//
// The zone file is read once per process and kept; every count of its header is checked
// against the bytes really there before a table is read, and a file that does not pass leaves
// the built-in rule in force.
#include "heure_legale.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace {

// The tests open this same path directly, so a change here must be repeated there for both to
// compare the same data.
constexpr const char* kFichierZone = "/usr/share/zoneinfo/Europe/Paris";
// The rule the zone file ends with: winter UTC+1, summer UTC+2 from the last Sunday of March
// 02:00 to the last Sunday of October 03:00 local time (01:00 UTC both).
constexpr std::string_view kRegleIntegree = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr int64_t kSecondesJour = 86400;

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
int64_t jours_depuis_civil(int64_t a, int m, int j) {
  // The year is made to start in March, so the leap day comes last and the month lengths before it
  // follow one fixed pattern; January and February belong to the year before.
  a -= m <= 2;
  // Subtracting 399 makes the division round down for negative years, which keeps annee_ere within
  // 0..399.
  const int64_t ere = (a >= 0 ? a : a - 399) / 400;
  const int64_t annee_ere = a - ere * 400;
  const int64_t jour_annee = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + j - 1;
  const int64_t jour_ere = annee_ere * 365 + annee_ere / 4 - annee_ere / 100 + jour_annee;
  // An era of 400 years has 146097 days, and 719468 is the count from 1 March of year 0 to
  // 1970-01-01. For that date a = 1969, ere = 4, annee_ere = 369 and jour_annee = 306, giving
  // 584388 + 135080 - 719468 = 0.
  return ere * 146097 + jour_ere - 719468;
}

// Inverse of jours_depuis_civil, with the same March-based year and the same shift; the two must
// change together.
void civil_depuis_jours(int64_t z, int64_t& a, int& m, int& j) {
  z += 719468;
  const int64_t ere = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t jour_ere = z - ere * 146097;
  // The corrections take out the leap days before dividing by 365. On the last day of an era,
  // 146096 - 100 + 4 - 1 = 145999, which gives year 399; without them the quotient would reach
  // 400.
  const int64_t annee_ere =
      (jour_ere - jour_ere / 1460 + jour_ere / 36524 - jour_ere / 146096) / 365;
  const int64_t jour_annee = jour_ere - (365 * annee_ere + annee_ere / 4 - annee_ere / 100);
  const int64_t mp = (5 * jour_annee + 2) / 153;
  j = static_cast<int>(jour_annee - (153 * mp + 2) / 5 + 1);
  // mp counts months from March = 0, so 10 and 11 are January and February, and the next line
  // gives them back to the following year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  a = annee_ere + ere * 400 + (m <= 2);
}

bool bissextile(int64_t a) { return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0; }

// m must already be within 1..12, since it indexes the table.
int jours_du_mois(int64_t a, int m) {
  static constexpr int kJours[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && bissextile(a) ? 29 : kJours[m - 1];
}

// 0 = Sunday.
int jour_semaine(int64_t jours) {
  // 1970-01-01 was a Thursday, hence the 4. The remainder is negative before that week: day -5
  // gives -1, corrected to 6, Saturday.
  const int64_t r = (jours + 4) % 7;
  return static_cast<int>(r < 0 ? r + 7 : r);
}

// ---------------------------------------------------------------------------------------------
// POSIX TZ rule: std offset [dst [offset] ,Mm.w.d[/time],Mm.w.d[/time]]

struct Lecteur {
  std::string_view s;
  std::size_t i = 0;
  bool fin() const { return i >= s.size(); }
  // Gives '\0' at the end, so the readers can compare the next character without testing fin()
  // first.
  char c() const { return fin() ? '\0' : s[i]; }
};

// Moves past a zone name without keeping it: three letters or more, or any non-empty text between
// angle brackets, as in "<+03>-3".
bool lire_nom(Lecteur& l) {
  if (l.c() == '<') {
    const std::size_t f = l.s.find('>', l.i);
    if (f == std::string_view::npos || f == l.i + 1) return false;
    l.i = f + 1;
    return true;
  }
  const std::size_t debut = l.i;
  while (!l.fin() && ((l.c() >= 'A' && l.c() <= 'Z') || (l.c() >= 'a' && l.c() <= 'z'))) ++l.i;
  return l.i - debut >= 3;
}

std::optional<int> lire_nombre(Lecteur& l, int maximum) {
  if (l.c() < '0' || l.c() > '9') return std::nullopt;
  int n = 0;
  while (l.c() >= '0' && l.c() <= '9') {
    n = n * 10 + (l.c() - '0');
    // Tested at each digit, so a long run of digits is refused before n can overflow. On failure
    // the cursor stays inside the number, and the callers give up the whole rule.
    if (n > maximum) return std::nullopt;
    ++l.i;
  }
  return n;
}

// [+-]hh[:mm[:ss]] in seconds.
std::optional<int> lire_duree(Lecteur& l, int heuresMax) {
  int signe = 1;
  if (l.c() == '+' || l.c() == '-') {
    signe = l.c() == '-' ? -1 : 1;
    ++l.i;
  }
  const auto h = lire_nombre(l, heuresMax);
  if (!h) return std::nullopt;
  int total = *h * 3600;
  // Minutes, then seconds, each only after a colon; seconds cannot appear without minutes.
  for (int facteur : {60, 1}) {
    if (l.c() != ':') break;
    ++l.i;
    const auto n = lire_nombre(l, 59);
    if (!n) return std::nullopt;
    total += *n * facteur;
  }
  // The sign covers the whole duration: "-1:30" is -5400, not -3600 + 1800.
  return signe * total;
}

struct RegleJour {
  int mois = 0;
  int semaine = 0;  // 1..5, 5 = last
  int jour = 0;     // 0 = Sunday
  // The default, 02:00, holds when the rule has no "/time" part.
  int heure = 7200; // seconds after local midnight
};

std::optional<RegleJour> lire_regle_jour(Lecteur& l) {
  if (l.c() != 'M') return std::nullopt;
  ++l.i;
  RegleJour r;
  const auto m = lire_nombre(l, 12);
  if (!m || *m < 1 || l.c() != '.') return std::nullopt;
  ++l.i;
  const auto w = lire_nombre(l, 5);
  if (!w || *w < 1 || l.c() != '.') return std::nullopt;
  ++l.i;
  const auto d = lire_nombre(l, 6);
  if (!d) return std::nullopt;
  r.mois = *m;
  r.semaine = *w;
  r.jour = *d;
  if (l.c() == '/') {
    ++l.i;
    // The hour may run from -167 to 167, so a change can fall several days away from the day the
    // rule names.
    const auto t = lire_duree(l, 167);
    if (!t) return std::nullopt;
    r.heure = *t;
  }
  return r;
}

// Days since 1970 of the rule's day in year a.
int64_t jour_de_regle(int64_t a, const RegleJour& r) {
  const int64_t premier = jours_depuis_civil(a, r.mois, 1);
  // First matching weekday of the month, then whole weeks; the loop below steps back when week 5
  // overshoots. October 2024 starts on a Tuesday, so the first Sunday is the 6th, week 5 gives 3
  // November, and one step back gives the 27th.
  int64_t jour = premier + (r.jour - jour_semaine(premier) + 7) % 7 + 7 * (r.semaine - 1);
  while (jour >= premier + jours_du_mois(a, r.mois)) jour -= 7;
  return jour;
}

struct RegleTz {
  int decalageHiver = 0;  // seconds east of UTC
  bool ete = false;
  int decalageEte = 0;
  RegleJour debut, fin;
};

std::optional<RegleTz> lire_regle(std::string_view texte) {
  Lecteur l{texte};
  RegleTz r;
  if (!lire_nom(l)) return std::nullopt;
  const auto hiver = lire_duree(l, 24);
  if (!hiver) return std::nullopt;
  r.decalageHiver = -*hiver;  // POSIX counts west of UTC
  // A text that ends here is a complete rule without summer time.
  if (l.fin()) return r;
  if (!lire_nom(l)) return std::nullopt;
  r.ete = true;
  // A summer name without its own offset means one hour ahead of winter.
  r.decalageEte = r.decalageHiver + 3600;
  if (l.c() != ',') {
    const auto ete = lire_duree(l, 24);
    if (!ete) return std::nullopt;
    r.decalageEte = -*ete;
  }
  if (l.c() != ',') return std::nullopt;
  ++l.i;
  const auto d = lire_regle_jour(l);
  if (!d || l.c() != ',') return std::nullopt;
  ++l.i;
  const auto f = lire_regle_jour(l);
  // Both day rules are required once a summer name is present, and text left over after the second
  // refuses the whole rule.
  if (!f || !l.fin()) return std::nullopt;
  r.debut = *d;
  r.fin = *f;
  return r;
}

int decalage_regle(const RegleTz& r, int64_t utc) {
  if (!r.ete) return r.decalageHiver;
  int64_t a = 0;
  int m = 0, j = 0;
  // The year is taken in winter local time: 31 December 2024 23:30 UTC is already 2025 in Paris,
  // so the changes of 2025 are the ones compared.
  const int64_t local = utc + r.decalageHiver;
  civil_depuis_jours(local >= 0 ? local / kSecondesJour : (local - kSecondesJour + 1) / kSecondesJour,
                     a, m, j);
  // The summer start is given in winter time, its end in summer time.
  const int64_t debut = jour_de_regle(a, r.debut) * kSecondesJour + r.debut.heure - r.decalageHiver;
  const int64_t fin = jour_de_regle(a, r.fin) * kSecondesJour + r.fin.heure - r.decalageEte;
  // The start belongs to summer and the end to winter. When the start falls later in the year than
  // the end, as in the southern hemisphere, summer is all the year except the stretch between end
  // and start.
  const bool ete = debut < fin ? (utc >= debut && utc < fin) : !(utc >= fin && utc < debut);
  return ete ? r.decalageEte : r.decalageHiver;
}

// ---------------------------------------------------------------------------------------------
// TZif

uint32_t lire32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a high byte shifted by 24 could
  // overflow.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
int64_t lire64(const uint8_t* p) {
  return static_cast<int64_t>((uint64_t{lire32(p)} << 32) | lire32(p + 4));
}

// transitions and types run in parallel, as do decalages and ete. A Zone from lire_zone has
// strictly increasing transitions, at least one type, and only valid type indexes; decalage_zone
// relies on all three without checking.
struct Zone {
  std::vector<int64_t> transitions;
  std::vector<uint8_t> types;     // type index per transition
  std::vector<int32_t> decalages; // utoff per type
  std::vector<uint8_t> ete;       // isdst per type
  std::optional<RegleTz> regle;   // for the times after the last transition
};

constexpr std::size_t kEntete = 44;

struct Comptes {
  // Declared in header order, because lire_entete fills them by position.
  uint32_t isut, isstd, leap, time, type, chars;
};

std::optional<Comptes> lire_entete(std::span<const uint8_t> image, std::size_t debut) {
  // The start is compared first, so the unsigned subtraction cannot wrap.
  if (image.size() < debut || image.size() - debut < kEntete) return std::nullopt;
  const uint8_t* p = image.data() + debut;
  if (p[0] != 'T' || p[1] != 'Z' || p[2] != 'i' || p[3] != 'f') return std::nullopt;
  Comptes c{lire32(p + 20), lire32(p + 24), lire32(p + 28),
            lire32(p + 32), lire32(p + 36), lire32(p + 40)};
  // Bounds that no real zone approaches keep the size sums below from overflowing.
  if (c.time > 100000 || c.type == 0 || c.type > 256 || c.chars > 100000 || c.leap > 100000 ||
      (c.isut != 0 && c.isut != c.type) || (c.isstd != 0 && c.isstd != c.type))
    return std::nullopt;
  return c;
}

std::size_t taille_bloc(const Comptes& c, std::size_t tailleTemps) {
  // The terms follow the order of the tables in the file. With 8-byte times, 1 transition, 2 types
  // and 8 name characters make 8 + 1 + 12 + 8 = 29 bytes.
  return c.time * tailleTemps + c.time + c.type * 6 + c.chars + c.leap * (tailleTemps + 4) +
         c.isstd + c.isut;
}

std::optional<Zone> lire_zone(std::span<const uint8_t> image) {
  const auto v1 = lire_entete(image, 0);
  if (!v1) return std::nullopt;
  const uint8_t version = image[4];
  std::size_t debut = kEntete;
  std::size_t tailleTemps = 4;
  Comptes c = *v1;
  // The 32-bit block is only measured and skipped here; its counts serve to find the second
  // header, whose counts then replace them.
  if (version >= '2') {
    const std::size_t bloc1 = taille_bloc(*v1, 4);
    if (image.size() - kEntete < bloc1) return std::nullopt;
    const auto v2 = lire_entete(image, kEntete + bloc1);
    if (!v2) return std::nullopt;
    c = *v2;
    debut = kEntete + bloc1 + kEntete;
    tailleTemps = 8;
  }
  const std::size_t bloc = taille_bloc(c, tailleTemps);
  // This one check covers every table of the block, so the loops below read without testing
  // bounds.
  if (image.size() < debut || image.size() - debut < bloc) return std::nullopt;
  Zone z;
  const uint8_t* p = image.data() + debut;
  for (uint32_t i = 0; i < c.time; ++i, p += tailleTemps) {
    // The cast to int32_t keeps the sign of 32-bit times before 1970.
    const int64_t t = tailleTemps == 8 ? lire64(p) : static_cast<int32_t>(lire32(p));
    // decalage_zone searches this table by bisection, which needs strictly rising times.
    if (!z.transitions.empty() && t <= z.transitions.back()) return std::nullopt;
    z.transitions.push_back(t);
  }
  for (uint32_t i = 0; i < c.time; ++i, ++p) {
    if (*p >= c.type) return std::nullopt;
    z.types.push_back(*p);
  }
  for (uint32_t i = 0; i < c.type; ++i, p += 6) {
    const auto decalage = static_cast<int32_t>(lire32(p));
    if (decalage < -26 * 3600 || decalage > 26 * 3600) return std::nullopt;
    z.decalages.push_back(decalage);
    z.ete.push_back(p[4]);
  }
  if (tailleTemps == 8) {
    const std::size_t pied = debut + bloc;
    if (pied < image.size() && image[pied] == '\n') {
      const auto fin = std::find(image.begin() + static_cast<std::ptrdiff_t>(pied) + 1,
                                 image.end(), uint8_t{'\n'});
      if (fin != image.end()) {
        const std::string texte(image.begin() + static_cast<std::ptrdiff_t>(pied) + 1, fin);
        // A footer that lire_regle refuses does not refuse the zone: regle stays empty and the
        // last transition's type holds for later times.
        z.regle = lire_regle(texte);
      }
    }
  }
  return z;
}

int decalage_zone(const Zone& z, int64_t utc) {
  if (z.transitions.empty() || utc < z.transitions.front()) {
    if (z.transitions.empty() && z.regle) return decalage_regle(*z.regle, utc);
    // Before the first change: the first standard-time type.
    for (std::size_t i = 0; i < z.ete.size(); ++i)
      if (!z.ete[i]) return z.decalages[i];
    return z.decalages.front();
  }
  // From the last transition on, the rule takes over from the table.
  if (z.regle && utc >= z.transitions.back()) return decalage_regle(*z.regle, utc);
  // upper_bound finds the first transition after utc, so the one before it is in force, and an
  // instant equal to a transition takes its new type. The test against front() above keeps rang
  // from going below zero.
  const auto it = std::upper_bound(z.transitions.begin(), z.transitions.end(), utc);
  const auto rang = static_cast<std::size_t>(it - z.transitions.begin()) - 1;
  return z.decalages[z.types[rang]];
}

// The process-wide zone, read from the system's database at first use.
struct EtatHeureLegale {
  std::once_flag lu;
  std::optional<Zone> zone;
  RegleTz regle;
};

EtatHeureLegale& etat() {
  static EtatHeureLegale e;
  std::call_once(e.lu, [] {
    // The result is dereferenced untested, so kRegleIntegree must stay a text lire_regle accepts.
    // It is set before any early return, which makes it available whatever happens to the file.
    e.regle = *lire_regle(kRegleIntegree);
    std::ifstream f(kFichierZone, std::ios::binary);
    // Returning still counts as done for call_once: the file is not tried again and zone stays
    // empty for the life of the process.
    if (!f) return;
    std::vector<uint8_t> image;
    constexpr std::size_t kTailleMaximum = 1 << 20;
    char tampon[4096];
    // The last, partial read reports failure but still has bytes to keep, hence the test on
    // gcount().
    while (f.read(tampon, sizeof tampon) || f.gcount() > 0) {
      image.insert(image.end(), tampon, tampon + f.gcount());
      if (image.size() > kTailleMaximum) return;
    }
    e.zone = lire_zone(image);
  });
  return e;
}

bool chiffres(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only; the caller checks them with chiffres and passes at most four, so n cannot
// overflow.
int nombre(std::string_view v) {
  int n = 0;
  for (char c : v) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

int HeureLegale_DecalageSecondes(int64_t utc) {
  EtatHeureLegale& e = etat();
  return e.zone ? decalage_zone(*e.zone, utc) : decalage_regle(e.regle, utc);
}

std::optional<DateHeureCivile> HeureLegale_DepuisUtc(const DateHeureCivile& u) {
  // The month is tested before jours_du_mois uses it as an index. Second 60 is accepted for leap
  // seconds and carries into the next minute.
  if (u.mois < 1 || u.mois > 12 || u.jour < 1 || u.jour > jours_du_mois(u.annee, u.mois) ||
      u.heure < 0 || u.heure > 23 || u.minute < 0 || u.minute > 59 || u.seconde < 0 ||
      u.seconde > 60)
    return std::nullopt;
  const int64_t utc = jours_depuis_civil(u.annee, u.mois, u.jour) * kSecondesJour +
                      u.heure * 3600 + u.minute * 60 + u.seconde;
  const int64_t local = utc + HeureLegale_DecalageSecondes(utc);
  int64_t jours = local / kSecondesJour;
  int64_t reste = local % kSecondesJour;
  // Division truncates toward zero, so times before 1970 need this step: local = -3600 becomes day
  // -1 at 23:00.
  if (reste < 0) {
    reste += kSecondesJour;
    --jours;
  }
  DateHeureCivile l;
  int64_t a = 0;
  civil_depuis_jours(jours, a, l.mois, l.jour);
  l.annee = static_cast<int>(a);
  l.heure = static_cast<int>(reste / 3600);
  l.minute = static_cast<int>(reste / 60 % 60);
  l.seconde = static_cast<int>(reste % 60);
  return l;
}

std::optional<int> HeureLegale_DecalageDepuisTzif(std::span<const uint8_t> image, int64_t utc) {
  const auto z = lire_zone(image);
  if (!z) return std::nullopt;
  return decalage_zone(*z, utc);
}

std::optional<int> HeureLegale_DecalageDepuisRegle(std::string_view regle, int64_t utc) {
  const auto r = lire_regle(regle);
  if (!r) return std::nullopt;
  return decalage_regle(*r, utc);
}

std::string Reponse_DateJJMMAAAA(std::string_view v) {
  if (v.size() < 8) return {};
  std::string s;
  s.append(v.substr(6, 2)).append("/").append(v.substr(4, 2)).append("/").append(v.substr(0, 4));
  return s;
}

std::string Reponse_DateHeureFuseau(std::string_view v) {
  if (v.size() < 14) return {};
  std::string s = Reponse_DateJJMMAAAA(v);
  s.append(" ").append(v.substr(8, 2)).append(":").append(v.substr(10, 2)).append(":");
  s.append(v.substr(12, 2));
  // The size is tested before the indexes are used. Only the hour digit is read, and an offset
  // other than 1 or 2 leaves the time without a suffix.
  if (v.size() == 19 && v[14] == '+' && v[15] == '0') {
    if (v[16] == '1') s.append(" UTC+1");
    if (v[16] == '2') s.append(" UTC+2");
  }
  return s;
}

std::string Reponse_DateHeureLocale(std::string_view v) {
  // Only the first 14 characters count; an offset written after them is ignored and the time is
  // still taken as universal.
  if (v.size() < 14 || !chiffres(v.substr(0, 14))) return {};
  const DateHeureCivile u{nombre(v.substr(0, 4)),  nombre(v.substr(4, 2)),
                          nombre(v.substr(6, 2)),  nombre(v.substr(8, 2)),
                          nombre(v.substr(10, 2)), nombre(v.substr(12, 2))};
  const auto l = HeureLegale_DepuisUtc(u);
  if (!l) return {};
  char texte[48];
  std::snprintf(texte, sizeof texte, "%02d/%02d/%04d %02d:%02d:%02d", l->jour, l->mois, l->annee,
                l->heure, l->minute, l->seconde);
  return texte;
}
