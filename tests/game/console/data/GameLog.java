// Writes a scripted run of game log output to standard output through log4j2, in the event
// form the game's log configuration uses (log4j 1's XML layout with capitalised element
// names), plus one plain line. The stack trace of the logged exception goes to the file
// named by the first argument, for the test to compare.

import java.io.PrintWriter;
import java.io.StringWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

import org.apache.log4j.layout.Log4j1XmlLayout;
import org.apache.logging.log4j.Level;
import org.apache.logging.log4j.LogManager;
import org.apache.logging.log4j.Logger;
import org.apache.logging.log4j.core.Appender;
import org.apache.logging.log4j.core.LogEvent;
import org.apache.logging.log4j.core.LoggerContext;
import org.apache.logging.log4j.core.appender.ConsoleAppender;
import org.apache.logging.log4j.core.config.Configuration;
import org.apache.logging.log4j.core.config.LoggerConfig;
import org.apache.logging.log4j.core.layout.AbstractStringLayout;
import org.apache.logging.log4j.core.util.Clock;

public final class GameLog {
  static final class GameXmlLayout extends AbstractStringLayout {
    private final Log4j1XmlLayout inner = Log4j1XmlLayout.createLayout(false, false);

    GameXmlLayout() {
      super(StandardCharsets.UTF_8);
    }

    @Override
    public String toSerializable(LogEvent event) {
      return inner.toSerializable(event)
          .replace("<log4j:event ", "<log4j:Event ")
          .replace("</log4j:event>", "</log4j:Event>")
          .replace("<log4j:message>", "<log4j:Message>")
          .replace("</log4j:message>", "</log4j:Message>")
          .replace("<log4j:throwable>", "<log4j:Throwable>")
          .replace("</log4j:throwable>", "</log4j:Throwable>");
    }
  }

  // Every event carries this time, so the test can check it exactly.
  public static final class FixedClock implements Clock {
    @Override
    public long currentTimeMillis() {
      return 1700000000000L;
    }
  }

  public static void main(String[] args) throws Exception {
    LoggerContext ctx = (LoggerContext) LogManager.getContext(false);
    Configuration cfg = ctx.getConfiguration();
    Appender out = ConsoleAppender.createDefaultAppenderForLayout(new GameXmlLayout());
    out.start();
    cfg.addAppender(out);
    LoggerConfig root = cfg.getRootLogger();
    for (String name : root.getAppenders().keySet()) root.removeAppender(name);
    root.addAppender(out, Level.ALL, null);
    root.setLevel(Level.ALL);
    ctx.updateLoggers();

    Thread.currentThread().setName("Render thread");
    Logger mc = LogManager.getLogger("net.minecraft.client.Minecraft");
    mc.info("Setting user: Player");
    System.out.println("Plain stdout line");
    LogManager.getLogger("net.minecraft.client.sounds.SoundEngine")
        .warn("Missing sound <b>&\"x\"</b> ]]> end");

    Exception failure =
        new RuntimeException("Failed to load pack", new java.io.IOException("disk gone"));
    Thread worker = new Thread(
        () -> LogManager.getLogger("net.minecraft.server.packs.Pack").error("Pack error", failure),
        "Worker \"<1>\" & co");
    worker.start();
    worker.join();
    StringWriter trace = new StringWriter();
    failure.printStackTrace(new PrintWriter(trace));
    Files.writeString(Path.of(args[0]), trace.toString(), StandardCharsets.UTF_8);

    mc.fatal("Crash");
    mc.debug("Debug detail");
    mc.trace("Trace detail");
    mc.info("Line one\nLine two");
    mc.info("");
    mc.info("Bienvenue à Tavrin ✓");
    LogManager.shutdown();
  }
}
